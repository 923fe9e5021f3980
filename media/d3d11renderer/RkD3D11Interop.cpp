/*
 * Converts between the core's interface id type and the platform's by copying or comparing raw
 * bytes, and uses that id to fetch the device and then its immediate context.
 */
#include "media/d3d11renderer/RkD3D11Interop.h"

#include <cstring>

using namespace platform::d3d11;

static_assert(sizeof(RkInterfaceId) == sizeof(IID), "the core's interface ids are laid out as the platform's");

RkInterfaceId rkD3D11DeviceInterfaceId() {
  RkInterfaceId id;
  std::memcpy(&id, &IID_ID3D11Device, sizeof id);
  return id;
}

bool rkIsD3D11DeviceInterfaceId(const RkInterfaceId& iid) {
  return std::memcmp(&iid, &IID_ID3D11Device, sizeof iid) == 0;
}

RkComPtr<ID3D11Device> rkQueryD3D11Device(IRkVideoDevice* videoDevice) {
  RkComPtr<ID3D11Device> device;
  // The call's result is dropped: callers test the returned pointer, which stays empty for a null
  // video device.
  if (videoDevice) videoDevice->QueryInterface(rkD3D11DeviceInterfaceId(), device.putVoid());
  return device;
}

RkComPtr<ID3D11DeviceContext> rkImmediateContext(ID3D11Device* device) {
  RkComPtr<ID3D11DeviceContext> context;
  if (device) device->GetImmediateContext(context.put());
  return context;
}
