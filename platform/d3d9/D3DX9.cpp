// The constant tables of the stand-in's pixel programs.
#include "platform/d3d9/D3DX9.h"

#include <cstring>

#include "platform/d3d9/Objects.h"

namespace platform::d3d9 {
namespace {

// Maps the constant names of a recognised pixel program to registers and writes values to them
// through the device. D3DXGetShaderConstantTable picks a static slot array by program and wraps it
// in a table; GetConstantByName hands out the address of a slot as the handle, and the setters
// accept a handle only if it points into their own array.
struct ConstantSlot {
  const char* name;
  UINT firstRegister;
  UINT registers;
};

constexpr ConstantSlot kYuvSlots[] = {{"matrix_", 0, 4}};
// The matrix fills registers 0 to 3, so the single-register constants start at 4.
constexpr ConstantSlot kColourSlots[] = {{"matrix_", 0, 4}, {"contrast_", 4, 1}, {"brightness_", 5, 1}};

class ConstantTableImpl : public detail::RefCounted<ID3DXConstantTable> {
 public:
  ConstantTableImpl(const ConstantSlot* slots, size_t count) : slots_(slots), count_(count) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) override {
    if (parent || !name) return nullptr;
    for (size_t i = 0; i < count_; ++i)
      if (std::strcmp(slots_[i].name, name) == 0) return &slots_[i];
    return nullptr;
  }

  HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DMATRIX* matrix) override {
    D3D9_STANDIN_INJECT("SetMatrix");
    const ConstantSlot* slot = find(constant);
    // A matrix needs a slot of four registers, so contrast_ is refused here.
    if (!device || !slot || !matrix || slot->registers != 4) return D3DERR_INVALIDCALL;
    return device->SetPixelShaderConstantF(slot->firstRegister, &matrix->m[0][0], 4);
  }

  HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE constant, int value) override {
    D3D9_STANDIN_INJECT("SetInt");
    const ConstantSlot* slot = find(constant);
    if (!device || !slot) return D3DERR_INVALIDCALL;
    const float v = static_cast<float>(value);
    // The number goes into all four components: 7 becomes {7, 7, 7, 7}.
    const float reg[4] = {v, v, v, v};
    return device->SetPixelShaderConstantF(slot->firstRegister, reg, 1);
  }

 private:
  const ConstantSlot* find(D3DXHANDLE handle) const {
    // Compares addresses without reading through the handle, so a null or foreign one just yields
    // null.
    for (size_t i = 0; i < count_; ++i)
      if (handle == &slots_[i]) return &slots_[i];
    return nullptr;
  }

  const ConstantSlot* slots_;
  size_t count_;
};

}  // namespace

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** table) {
  D3D9_STANDIN_INJECT("D3DXGetShaderConstantTable");
  PixelProgram program;
  // program has no value until parsing succeeds, so this return must come before the switch.
  if (!table || !detail::parsePixelProgram(function, D3DPS_VERSION(3, 0), &program)) return D3DERR_INVALIDCALL;
  switch (program) {
    // Each count must match the length of its array, as lookups rely on it.
    case PixelProgram::Yuv: *table = new ConstantTableImpl(kYuvSlots, 1); break;
    case PixelProgram::Colour: *table = new ConstantTableImpl(kColourSlots, 3); break;
    case PixelProgram::Copy: *table = new ConstantTableImpl(nullptr, 0); break;
  }
  return D3D_OK;
}

}  // namespace platform::d3d9
