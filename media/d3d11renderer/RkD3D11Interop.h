// How the library's objects reach the Direct3D 11 device behind a video
// device: through IRkVideoDevice::QueryInterface with ID3D11Device's id.
#pragma once

#include "media/core/utils/IRkVideoDevice.h"
#include "media/d3d11renderer/RkComPtr.h"
#include "platform/d3d11/D3D11.h"

// ID3D11Device's id in the core's layout.
RkInterfaceId rkD3D11DeviceInterfaceId();

// True when `iid` names ID3D11Device.
bool rkIsD3D11DeviceInterfaceId(const RkInterfaceId& iid);

// The device (a new reference), or empty when the video device has none.
RkComPtr<platform::d3d11::ID3D11Device> rkQueryD3D11Device(IRkVideoDevice* videoDevice);

// The device's immediate context (a new reference).
RkComPtr<platform::d3d11::ID3D11DeviceContext> rkImmediateContext(platform::d3d11::ID3D11Device* device);
