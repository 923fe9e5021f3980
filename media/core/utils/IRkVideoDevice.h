#pragma once

#include <cstdint>

// Identifier of an interface that a video device can hand out through
// QueryInterface (16 bytes, laid out like the platform's interface ids).
struct RkInterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// Kinds of video device, as GetDeviceType answers.
enum RkVideoDeviceType : int {
  RK_VIDEO_DEVICE_D3D9 = 0,
  RK_VIDEO_DEVICE_D3D11 = 1,
  RK_VIDEO_DEVICE_GDI = 2,
};

// A drawing device bound to one window. Hardware decoders decode into its
// surfaces; a frame that carries such a surface points at the device (not
// owned) so that renderers can reach the surface through it.
class IRkVideoDevice {
 public:
  virtual ~IRkVideoDevice() = default;
  // An RkVideoDeviceType.
  virtual int GetDeviceType() = 0;
  // The 32-bit window id given at construction.
  virtual uint32_t GetWindow() = 0;
  virtual int GetAdapterIndex() = 0;
  virtual bool IsNV12ConversionSupported() = 0;
  virtual bool IsP010ConversionSupported() = 0;
  // Hands out the device's underlying objects (its 3D device, its decoder
  // device manager); false for any other id or a missing object, leaving
  // `out` untouched. The caller owns the reference it receives.
  virtual bool QueryInterface(const RkInterfaceId& iid, void** out) = 0;
  // Recovers after a device loss: resets the device, or creates it again;
  // false leaves the device without one.
  virtual bool ResetDevice() = 0;
};
