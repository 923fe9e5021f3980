// Where the presenter's layers come from. The video layer itself is not part
// of the library yet, so outside tests no layer can be made; tests install a
// maker of scripted layers.
#pragma once

#include <functional>

class IRkVideoDevice;
class IRkVideoLayerD3D11;

using RkVideoLayerMakerD3D11 = std::function<IRkVideoLayerD3D11*(IRkVideoDevice*)>;

// A new layer on the video device, or null.
IRkVideoLayerD3D11* rkMakeVideoLayerD3D11(IRkVideoDevice* videoDevice);

// Installs the tests' maker (an empty one removes it).
void rkSetVideoLayerMakerForTesting(RkVideoLayerMakerD3D11 maker);
