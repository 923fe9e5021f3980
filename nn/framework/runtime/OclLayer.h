// The OpenCL device layer, present but inert: nothing loads an OpenCL
// library, so the entry table stays empty, no context, queue or memory
// object is ever created, and every operation finds its object uncreated
// and fails. Device kind 3 stays distinct from the CPU throughout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drav {

// The standard name of an OpenCL error code ("CL_SUCCESS", ...), or
// "Unknown" for a code outside 0, -1..-19 and -30..-70.
const char* GetOclErrorName(int32_t code);

// The process-wide OpenCL entry points and whether they were loaded.
struct OclEntryTable {
  void* createContext = nullptr;
  void* createCommandQueue = nullptr;
  void* createBuffer = nullptr;
  void* createImage = nullptr;
  void* enqueueMapBuffer = nullptr;
  void* enqueueMapImage = nullptr;
  void* enqueueUnmapMemObject = nullptr;
  void* flush = nullptr;
  void* finish = nullptr;
  void* retain = nullptr;
  void* release = nullptr;
  uint8_t initialized = 0;
};

OclEntryTable& GetOclEntryTable();

struct Cl {
  static bool IsInitialized();
};

inline constexpr uint64_t kOclMemUseHostPtr = 8;

// One OpenCL handle; null until created (always, here).
class OclHandle {
 public:
  bool IsCreated() const { return mHandle != nullptr; }

 protected:
  void* mHandle = nullptr;
};

class OclContext : public OclHandle {};
class OclMemObject : public OclHandle {};

class OclBuffer : public OclMemObject {
 public:
  // Fails without a context or with size 0; warns when the use-host-pointer
  // flag comes without a host pointer.
  bool Create(const OclContext& context, uint64_t flags, size_t size, void* hostPtr);
};

class OclCommandQueue : public OclHandle {
 public:
  void* MapBuffer(const OclMemObject& buffer, size_t size);
  bool Unmap(const OclMemObject& memory, void* p);
  void* MapImage(const OclMemObject& image, size_t* pRowPitchInBytes, size_t* pSlicePitchInBytes);
  bool Finish();
};

}  // namespace drav
