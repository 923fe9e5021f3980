// DXGI interfaces of the stand-in: the factory with the adapters and outputs
// that tests configure (StandIn.h), the DXGI face of a device, and swap chains
// that present into window surfaces.
#pragma once

#include "platform/d3d11/D3D11Types.h"
#include "platform/d3d11/Export.h"

namespace platform::d3d11 {

class IDXGIObject : public IUnknown {
 public:
  // The object's parent (a factory for an adapter, an adapter for an output).
  virtual HRESULT GetParent(REFIID iid, void** parent) = 0;
};

class IDXGIOutput : public IDXGIObject {
 public:
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
};

class IDXGIOutput6 : public IDXGIOutput {
 public:
  virtual HRESULT GetDesc1(DXGI_OUTPUT_DESC1* desc) = 0;
};

class IDXGIAdapter : public IDXGIObject {
 public:
  // DXGI_ERROR_NOT_FOUND past the last output.
  virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
};

class IDXGIAdapter1 : public IDXGIAdapter {
 public:
  virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};

// What ID3D11Device::QueryInterface answers for IDXGIDevice.
class IDXGIDevice : public IDXGIObject {
 public:
  virtual HRESULT GetAdapter(IDXGIAdapter** adapter) = 0;
};

// A swap chain on a window: Present shows back buffer 0 in the window's
// surface (an R10G10B10A2 buffer as 8-bit BGRA). ResizeBuffers needs every
// outside reference to the back buffer (views included) released first.
class IDXGISwapChain : public IDXGIObject {
 public:
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT GetBuffer(UINT index, REFIID iid, void** surface) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // A width or height of 0 takes the window's client size; DXGI_FORMAT_UNKNOWN
  // and a count of 0 keep the present ones.
  virtual HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
};

class IDXGISwapChain4 : public IDXGISwapChain {
 public:
  virtual HRESULT CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support) = 0;
  virtual HRESULT SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace) = 0;
  virtual HRESULT SetHDRMetaData(DXGI_HDR_METADATA_TYPE type, UINT size, void* metadata) = 0;
};

class IDXGIFactory : public IDXGIObject {
 public:
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;
};

class IDXGIFactory1 : public IDXGIFactory {
 public:
  // DXGI_ERROR_NOT_FOUND past the last adapter.
  virtual HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
};

class IDXGIFactory2 : public IDXGIFactory1 {};

// Entry point of "dxgi.dll": a factory answering `iid` (IDXGIFactory,
// IDXGIFactory1, or IDXGIFactory2 where the machine has it).
PLATFORM_D3D11_EXPORT HRESULT CreateDXGIFactory1(REFIID iid, void** factory);

PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIObject;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIFactory;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIFactory1;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIFactory2;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIAdapter;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIAdapter1;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIOutput;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIOutput6;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGIDevice;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGISwapChain;
PLATFORM_D3D11_EXPORT extern const IID IID_IDXGISwapChain4;

}  // namespace platform::d3d11
