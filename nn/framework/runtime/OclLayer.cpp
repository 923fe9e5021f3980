/*
 * Provides the OpenCL calls of the runtime without a library behind them: each operation checks
 * its arguments and then reports failure. Unmet preconditions return null or false silently, while
 * a queue operation that passes them also logs an error, named through GetOclErrorName. No
 * function here sets a handle or fills the entry table, so callers must be ready to take their
 * failure path every time.
 */
#include "nn/framework/runtime/OclLayer.h"

#include "nn/framework/runtime/Logging.h"

namespace drav {

// The results are string literals, which live as long as the program and must not be freed. The
// numbers jump from -19 to -30, and codes in that gap fall through to the default.
const char* GetOclErrorName(int32_t code) {
  switch (code) {
    case 0: return "CL_SUCCESS";
    case -1: return "CL_DEVICE_NOT_FOUND";
    case -2: return "CL_DEVICE_NOT_AVAILABLE";
    case -3: return "CL_COMPILER_NOT_AVAILABLE";
    case -4: return "CL_MEM_OBJECT_ALLOCATION_FAILURE";
    case -5: return "CL_OUT_OF_RESOURCES";
    case -6: return "CL_OUT_OF_HOST_MEMORY";
    case -7: return "CL_PROFILING_INFO_NOT_AVAILABLE";
    case -8: return "CL_MEM_COPY_OVERLAP";
    case -9: return "CL_IMAGE_FORMAT_MISMATCH";
    case -10: return "CL_IMAGE_FORMAT_NOT_SUPPORTED";
    case -11: return "CL_BUILD_PROGRAM_FAILURE";
    case -12: return "CL_MAP_FAILURE";
    case -13: return "CL_MISALIGNED_SUB_BUFFER_OFFSET";
    case -14: return "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST";
    case -15: return "CL_COMPILE_PROGRAM_FAILURE";
    case -16: return "CL_LINKER_NOT_AVAILABLE";
    case -17: return "CL_LINK_PROGRAM_FAILURE";
    case -18: return "CL_DEVICE_PARTITION_FAILED";
    case -19: return "CL_KERNEL_ARG_INFO_NOT_AVAILABLE";
    case -30: return "CL_INVALID_VALUE";
    case -31: return "CL_INVALID_DEVICE_TYPE";
    case -32: return "CL_INVALID_PLATFORM";
    case -33: return "CL_INVALID_DEVICE";
    case -34: return "CL_INVALID_CONTEXT";
    case -35: return "CL_INVALID_QUEUE_PROPERTIES";
    case -36: return "CL_INVALID_COMMAND_QUEUE";
    case -37: return "CL_INVALID_HOST_PTR";
    case -38: return "CL_INVALID_MEM_OBJECT";
    case -39: return "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR";
    case -40: return "CL_INVALID_IMAGE_SIZE";
    case -41: return "CL_INVALID_SAMPLER";
    case -42: return "CL_INVALID_BINARY";
    case -43: return "CL_INVALID_BUILD_OPTIONS";
    case -44: return "CL_INVALID_PROGRAM";
    case -45: return "CL_INVALID_PROGRAM_EXECUTABLE";
    case -46: return "CL_INVALID_KERNEL_NAME";
    case -47: return "CL_INVALID_KERNEL_DEFINITION";
    case -48: return "CL_INVALID_KERNEL";
    case -49: return "CL_INVALID_ARG_INDEX";
    case -50: return "CL_INVALID_ARG_VALUE";
    case -51: return "CL_INVALID_ARG_SIZE";
    case -52: return "CL_INVALID_KERNEL_ARGS";
    case -53: return "CL_INVALID_WORK_DIMENSION";
    case -54: return "CL_INVALID_WORK_GROUP_SIZE";
    case -55: return "CL_INVALID_WORK_ITEM_SIZE";
    case -56: return "CL_INVALID_GLOBAL_OFFSET";
    case -57: return "CL_INVALID_EVENT_WAIT_LIST";
    case -58: return "CL_INVALID_EVENT";
    case -59: return "CL_INVALID_OPERATION";
    case -60: return "CL_INVALID_GL_OBJECT";
    case -61: return "CL_INVALID_BUFFER_SIZE";
    case -62: return "CL_INVALID_MIP_LEVEL";
    case -63: return "CL_INVALID_GLOBAL_WORK_SIZE";
    case -64: return "CL_INVALID_PROPERTY";
    case -65: return "CL_INVALID_IMAGE_DESCRIPTOR";
    case -66: return "CL_INVALID_COMPILER_OPTIONS";
    case -67: return "CL_INVALID_LINKER_OPTIONS";
    case -68: return "CL_INVALID_DEVICE_PARTITION_COUNT";
    case -69: return "CL_INVALID_PIPE_SIZE";
    case -70: return "CL_INVALID_DEVICE_QUEUE";
    default: return "Unknown";
  }
}

// The table is built on the first call and shared by all callers through the reference. The
// language makes that construction thread-safe, but not later writes to its fields.
OclEntryTable& GetOclEntryTable() {
  static OclEntryTable table;
  return table;
}

// Looks at the flag alone; the entry pointers are not examined.
bool Cl::IsInitialized() { return GetOclEntryTable().initialized != 0; }

// The handle is never assigned, so IsCreated stays false on this buffer after the call.
bool OclBuffer::Create(const OclContext& context, uint64_t flags, size_t size, void* hostPtr) {
  if (!context.IsCreated() || size == 0) return false;
  // The flag is tested as a bit, so it is noticed in combination with others. The missing pointer
  // only causes a warning and does not decide the result. An uncreated context or a zero size
  // returns earlier, without that warning.
  if ((flags & kOclMemUseHostPtr) != 0 && hostPtr == nullptr) {
    DRAV_LOG(Warning) << "[OpenCL] In OclBuffer::Create, CL_MEM_USE_HOST_PTR is specified, "
                      << "but hostPtr is nullptr";
  }
  // Nothing loads an OpenCL library: no table entry creates the buffer.
  return false;
}

namespace {

// A created queue would call the entry table; with no entry loaded the
// call fails as an invalid operation.
constexpr int32_t kNoEntry = -59;

}  // namespace

// Null is the only result, so it must be checked before use. The log tells the two cases apart:
// nothing is logged for an uncreated queue or buffer or for size 0, and CL_INVALID_OPERATION is
// logged otherwise.
void* OclCommandQueue::MapBuffer(const OclMemObject& buffer, size_t size) {
  if (!(IsCreated() && buffer.IsCreated() && size > 0)) return nullptr;
  DRAV_LOG(Error) << "[OpenCL] clEnqueueMapBuffer failed, error: " << GetOclErrorName(kNoEntry);
  return nullptr;
}

// The pointer is only compared with null, never read or released, so whatever it refers to stays
// as it was.
bool OclCommandQueue::Unmap(const OclMemObject& memory, void* p) {
  if (!(IsCreated() && memory.IsCreated() && p)) return false;
  DRAV_LOG(Error) << "[OpenCL] clEnqueueUnmapMemObject failed, error: " << GetOclErrorName(kNoEntry);
  return false;
}

// Both pitch pointers are required, even for an image with a single slice. Neither is written, so
// the caller's pitch variables keep their earlier values and must not be used to walk an image
// after a null result.
void* OclCommandQueue::MapImage(const OclMemObject& image, size_t* pRowPitchInBytes, size_t* pSlicePitchInBytes) {
  if (!(IsCreated() && image.IsCreated() && pRowPitchInBytes && pSlicePitchInBytes)) return nullptr;
  DRAV_LOG(Error) << "[OpenCL] clEnqueueMapImage failed, error: " << GetOclErrorName(kNoEntry);
  return nullptr;
}

// False means that no wait took place, so it says nothing about whether earlier work has
// completed.
bool OclCommandQueue::Finish() {
  if (!IsCreated()) return false;
  DRAV_LOG(Error) << "[OpenCL] clFinish failed, error: " << GetOclErrorName(kNoEntry);
  return false;
}

}  // namespace drav
