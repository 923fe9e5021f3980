// Reference counting for the objects the viewer hands to the web runtime: no
// interface query, an atomic count that starts at 0 (so an object handed over
// belongs to the runtime's references) and deletion when it falls back to 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "apps/docviewer/webhost/OrmBase.h"

namespace docviewer {

template <typename Interface>
class NoQIComObject : public Interface {
 public:
  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kNotImplemented; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }

 protected:
  virtual ~NoQIComObject() = default;

 private:
  std::atomic<uint32_t> count_{0};
};

}  // namespace docviewer
