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

// A drawing device bound to one window. Hardware decoders decode into its
// surfaces; a frame that carries such a surface points at the device (not
// owned) so that renderers can reach the surface through it.
class IRkVideoDevice {
 public:
  virtual ~IRkVideoDevice() = default;
  // 0 software 3D device, 1 second-generation 3D device, 2 plain 2D device.
  virtual int GetDeviceType() = 0;
  // The 32-bit window id given at construction.
  virtual uint32_t GetWindow() = 0;
  virtual int GetAdapterIndex() = 0;
  virtual bool IsNV12ConversionSupported() = 0;
  virtual bool IsP010ConversionSupported() = 0;
  // The caller owns the reference it receives.
  virtual bool QueryInterface(const RkInterfaceId& iid, void** out) = 0;
  virtual bool ResetDevice() = 0;
};
