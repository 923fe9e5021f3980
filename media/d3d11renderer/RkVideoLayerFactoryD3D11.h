// Where the presenter's layers come from: the video layer, or the scripted
// layers that the presenter's tests install.
#pragma once

#include <functional>

class IRkVideoDevice;
class IRkVideoLayerD3D11;

using RkVideoLayerMakerD3D11 = std::function<IRkVideoLayerD3D11*(IRkVideoDevice*)>;

// A new layer on the video device, or null.
IRkVideoLayerD3D11* rkMakeVideoLayerD3D11(IRkVideoDevice* videoDevice);

// Installs the tests' maker (an empty one removes it).
void rkSetVideoLayerMakerForTesting(RkVideoLayerMakerD3D11 maker);
