// Interface ids between IRkVideoDevice (RkInterfaceId) and the Direct3D 9
// objects behind it.
#pragma once

#include <cstring>

#include "media/core/utils/IRkVideoDevice.h"
#include "platform/d3d9/D3D9.h"

inline RkInterfaceId rkInterfaceId(const platform::d3d9::GUID& g) {
  RkInterfaceId id{g.Data1, g.Data2, g.Data3, {}};
  std::memcpy(id.data4, g.Data4, sizeof id.data4);
  return id;
}

inline platform::d3d9::GUID rkGuid(const RkInterfaceId& id) {
  platform::d3d9::GUID g{id.data1, id.data2, id.data3, {}};
  std::memcpy(g.Data4, id.data4, sizeof g.Data4);
  return g;
}

// The video device's Direct3D 9 device with a reference for the caller, or null.
inline platform::d3d9::IDirect3DDevice9* rkQueryD3D9Device(IRkVideoDevice* videoDevice) {
  void* out = nullptr;
  if (!videoDevice || !videoDevice->QueryInterface(rkInterfaceId(platform::d3d9::IID_IDirect3DDevice9), &out))
    return nullptr;
  return static_cast<platform::d3d9::IDirect3DDevice9*>(out);
}

// Releases a reference and clears the pointer.
template <class T>
inline void rkSafeRelease(T*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}
