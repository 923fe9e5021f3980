/*
 * Checks the OpenCL layer while no OpenCL library is initialized. The layer tests compare the
 * error names with the header's constants, then show that buffers, mappings and OpenCL operands
 * give null, false or the empty tensor. The read-back tests use images in host memory: a Python
 * script writes packed images and the NCHW bytes they should unpack to, readAll loads both, and
 * walk picks the reader. The last test covers grid completion, image descriptions and refused
 * input.
 */
#include "nn/framework/runtime/OclLayer.h"

#include <gtest/gtest.h>

// Has to come before CL/cl.h, which hides constants newer than the version named here, such as
// CL_INVALID_SPEC_ID.
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/OclImageReadBack.h"
#include "nn/framework/runtime/Workspace.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace drav {
namespace {

// The # operator takes the argument before macro expansion, so the text is the constant's name
// while the first member is its number: CL_DEVICE_NOT_FOUND gives -1 and "CL_DEVICE_NOT_FOUND".
#define DRAV_CL_NAME(code) \
  { code, #code }

TEST(OclLayerTest, ErrorNamesAreTheHeaders) {
  const std::map<int32_t, std::string> named = {
      DRAV_CL_NAME(CL_SUCCESS),
      DRAV_CL_NAME(CL_DEVICE_NOT_FOUND),
      DRAV_CL_NAME(CL_DEVICE_NOT_AVAILABLE),
      DRAV_CL_NAME(CL_COMPILER_NOT_AVAILABLE),
      DRAV_CL_NAME(CL_MEM_OBJECT_ALLOCATION_FAILURE),
      DRAV_CL_NAME(CL_OUT_OF_RESOURCES),
      DRAV_CL_NAME(CL_OUT_OF_HOST_MEMORY),
      DRAV_CL_NAME(CL_PROFILING_INFO_NOT_AVAILABLE),
      DRAV_CL_NAME(CL_MEM_COPY_OVERLAP),
      DRAV_CL_NAME(CL_IMAGE_FORMAT_MISMATCH),
      DRAV_CL_NAME(CL_IMAGE_FORMAT_NOT_SUPPORTED),
      DRAV_CL_NAME(CL_BUILD_PROGRAM_FAILURE),
      DRAV_CL_NAME(CL_MAP_FAILURE),
      DRAV_CL_NAME(CL_MISALIGNED_SUB_BUFFER_OFFSET),
      DRAV_CL_NAME(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST),
      DRAV_CL_NAME(CL_COMPILE_PROGRAM_FAILURE),
      DRAV_CL_NAME(CL_LINKER_NOT_AVAILABLE),
      DRAV_CL_NAME(CL_LINK_PROGRAM_FAILURE),
      DRAV_CL_NAME(CL_DEVICE_PARTITION_FAILED),
      DRAV_CL_NAME(CL_KERNEL_ARG_INFO_NOT_AVAILABLE),
      DRAV_CL_NAME(CL_INVALID_VALUE),
      DRAV_CL_NAME(CL_INVALID_DEVICE_TYPE),
      DRAV_CL_NAME(CL_INVALID_PLATFORM),
      DRAV_CL_NAME(CL_INVALID_DEVICE),
      DRAV_CL_NAME(CL_INVALID_CONTEXT),
      DRAV_CL_NAME(CL_INVALID_QUEUE_PROPERTIES),
      DRAV_CL_NAME(CL_INVALID_COMMAND_QUEUE),
      DRAV_CL_NAME(CL_INVALID_HOST_PTR),
      DRAV_CL_NAME(CL_INVALID_MEM_OBJECT),
      DRAV_CL_NAME(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR),
      DRAV_CL_NAME(CL_INVALID_IMAGE_SIZE),
      DRAV_CL_NAME(CL_INVALID_SAMPLER),
      DRAV_CL_NAME(CL_INVALID_BINARY),
      DRAV_CL_NAME(CL_INVALID_BUILD_OPTIONS),
      DRAV_CL_NAME(CL_INVALID_PROGRAM),
      DRAV_CL_NAME(CL_INVALID_PROGRAM_EXECUTABLE),
      DRAV_CL_NAME(CL_INVALID_KERNEL_NAME),
      DRAV_CL_NAME(CL_INVALID_KERNEL_DEFINITION),
      DRAV_CL_NAME(CL_INVALID_KERNEL),
      DRAV_CL_NAME(CL_INVALID_ARG_INDEX),
      DRAV_CL_NAME(CL_INVALID_ARG_VALUE),
      DRAV_CL_NAME(CL_INVALID_ARG_SIZE),
      DRAV_CL_NAME(CL_INVALID_KERNEL_ARGS),
      DRAV_CL_NAME(CL_INVALID_WORK_DIMENSION),
      DRAV_CL_NAME(CL_INVALID_WORK_GROUP_SIZE),
      DRAV_CL_NAME(CL_INVALID_WORK_ITEM_SIZE),
      DRAV_CL_NAME(CL_INVALID_GLOBAL_OFFSET),
      DRAV_CL_NAME(CL_INVALID_EVENT_WAIT_LIST),
      DRAV_CL_NAME(CL_INVALID_EVENT),
      DRAV_CL_NAME(CL_INVALID_OPERATION),
      DRAV_CL_NAME(CL_INVALID_GL_OBJECT),
      DRAV_CL_NAME(CL_INVALID_BUFFER_SIZE),
      DRAV_CL_NAME(CL_INVALID_MIP_LEVEL),
      DRAV_CL_NAME(CL_INVALID_GLOBAL_WORK_SIZE),
      DRAV_CL_NAME(CL_INVALID_PROPERTY),
      DRAV_CL_NAME(CL_INVALID_IMAGE_DESCRIPTOR),
      DRAV_CL_NAME(CL_INVALID_COMPILER_OPTIONS),
      DRAV_CL_NAME(CL_INVALID_LINKER_OPTIONS),
      DRAV_CL_NAME(CL_INVALID_DEVICE_PARTITION_COUNT),
      DRAV_CL_NAME(CL_INVALID_PIPE_SIZE),
      DRAV_CL_NAME(CL_INVALID_DEVICE_QUEUE),
  };
  // The map silently drops a repeated key, so the size shows that the constants above have
  // distinct values.
  EXPECT_EQ(named.size(), 61u);
  // Of the 82 codes from -80 to 1, 61 are in the map; the other 21 (-80 to -71, -29 to -20, and 1)
  // must come back as "Unknown".
  for (int32_t code = -80; code <= 1; ++code) {
    const auto it = named.find(code);
    EXPECT_EQ(GetOclErrorName(code), it != named.end() ? it->second : std::string("Unknown")) << code;
  }
  // Named by the header, but past what the layer knows.
  EXPECT_STREQ(GetOclErrorName(CL_INVALID_SPEC_ID), "Unknown");
  EXPECT_STREQ(GetOclErrorName(CL_MAX_SIZE_RESTRICTION_EXCEEDED), "Unknown");
}

// IsInitialized is read before and after, so the test also shows that a refused call does not
// initialize the library. It needs a process in which nothing has done so yet. The empty capture
// means that a caller learns of these refusals from the return value alone.
TEST(OclLayerTest, NothingIsCreatedOrMapped) {
  EXPECT_FALSE(Cl::IsInitialized());
  testing::ScopedLogCapture capture;
  OclContext context;
  OclBuffer buffer;
  EXPECT_FALSE(buffer.Create(context, 0, 64, nullptr));
  EXPECT_FALSE(buffer.IsCreated());
  OclCommandQueue queue;
  size_t rowPitch = 0;
  size_t slicePitch = 0;
  int value = 0;
  EXPECT_EQ(queue.MapBuffer(buffer, 64), nullptr);
  EXPECT_EQ(queue.MapImage(buffer, &rowPitch, &slicePitch), nullptr);
  EXPECT_FALSE(queue.Unmap(buffer, &value));
  EXPECT_FALSE(queue.Finish());
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(Cl::IsInitialized());
}

// Setup succeeds although operand 1 is on OpenCL. Its slot resolves to the one shared empty
// tensor, which is why addresses are compared and not contents; the CPU operand must get another
// tensor.
TEST(OclLayerTest, AnOpenClOperandGivesTheEmptyTensor) {
  DnnWorkspace workspace;
  std::vector<DnnRWOperand> operands(2);
  for (DnnRWOperand& operand : operands) operand.tensorParams = {StorageDataKind::Fp32, 0, {}, {2, 2}};
  operands[0].physcLayout = {TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32};
  operands[1].physcLayout = {TensorLayoutKind::NCHW, DeviceKind::OpenCL, StorageDataKind::Fp32};
  ASSERT_TRUE(workspace.Setup(nullptr, nullptr, 1, operands, nullptr, DnnMemoryPlan()));
  EXPECT_EQ(&workspace.GetRWTensor(1), &GetEmptyCpuTensor());
  EXPECT_NE(&workspace.GetRWTensor(0), &GetEmptyCpuTensor());
  EXPECT_FALSE(workspace.RebindRWOperand(1, false));
}

// A file that cannot be opened gives an empty string, not an error, so callers have to notice
// missing data themselves.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Code 1 picks the reader that takes no grid, so r and k are ignored there; other codes are cast
// straight to OclImagePacking and must match its values.
template <class T>
bool walk(int32_t code, T* out, const OclHostImage& image, int32_t n, int32_t c, int32_t h, int32_t w, int32_t r,
          int32_t k) {
  if (code == 1) return ReadImageNTHW4(out, image, n, c, h, w);
  return ReadImageGrid(static_cast<OclImagePacking>(code), out, image, n, c, h, w, r, k);
}

TEST(OclImageReadBackTest, WalksEqualNumpysImages) {
  vantel::testing::TempDir dir("drav-ocl-");
  const auto result = vantel::testing::runProcess(
      {"/usr/bin/python3", std::string(DRAV_RUNTIME_TEST_SCRIPTS) + "/ocl_image_reference.py", dir.path()});
  ASSERT_EQ(result.status, 0) << result.describe();
  std::istringstream cases(readAll(dir.file("cases.txt")));
  int count = 0;
  std::string name;
  std::string kind;
  int32_t code, n, c, h, w, r, k;
  OclHostImage image;
  // Extraction stops at the first missing or malformed field, which looks like the normal end of
  // the list; the count after the loop catches a list cut short.
  while (cases >> name >> code >> n >> c >> h >> w >> r >> k >> kind >> image.width >> image.height >> image.slices >>
         image.lanes >> image.rowPitch >> image.slicePitch) {
    ++count;
    const std::string bytes = readAll(dir.file(name + ".image"));
    const std::string expected = readAll(dir.file(name + ".nchw"));
    image.data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The output is as long as the reference and is compared as raw bytes, so -0 differs from 0.
    // Kinds other than fp32 are moved as 16-bit patterns.
    std::string got(expected.size(), '\0');
    const bool ok = kind == "fp32" ? walk(code, reinterpret_cast<float*>(got.data()), image, n, c, h, w, r, k)
                                   : walk(code, reinterpret_cast<uint16_t*>(got.data()), image, n, c, h, w, r, k);
    ASSERT_TRUE(ok) << name;
    EXPECT_EQ(got, expected) << name;
    if (code != 1) {
      // A grid one block short cannot hold the channels.
      const int32_t blocks = (c + 3) / 4;
      // With c = 9 there are (9 + 3) / 4 = 3 blocks, and a 2 x 1 grid has room for only 8
      // channels. A single block is left out because blocks - 1 would be 0, a value
      // CompleteImageGrid fills in.
      if (blocks > 1) {
        std::vector<float> sink(static_cast<size_t>(n * c * h * w));
        EXPECT_FALSE(ReadImageGrid(static_cast<OclImagePacking>(code), sink.data(), image, n, c, h, w, blocks - 1, 1))
            << name;
      }
    }
  }
  EXPECT_EQ(count, 44);
}

TEST(OclImageReadBackTest, GridsAndDescriptions) {
  int32_t r = 0;
  int32_t k = 0;
  ASSERT_TRUE(CompleteImageGrid(OclImagePacking::NHxWCc4, 2, r, k));  // C = 8
  EXPECT_EQ(r, 1);
  EXPECT_EQ(k, 2);
  // Zeros ask for the grid to be chosen. Left at 1 and 2 from the call above, they would count as
  // a given grid, and 1 x 2 cannot hold 3 blocks, as the refusal below shows.
  r = k = 0;
  ASSERT_TRUE(CompleteImageGrid(OclImagePacking::HCxWNc4, 3, r, k));
  EXPECT_EQ(r, 3);
  EXPECT_EQ(k, 1);
  r = 1;
  k = 2;
  EXPECT_FALSE(CompleteImageGrid(OclImagePacking::HNxWCc4, 3, r, k));

  OclImageDesc desc;
  ASSERT_TRUE(DescribeImageNTHW4(1, 2, 5, 7, StorageDataKind::Fp16, desc));
  EXPECT_EQ(desc.imageType, 0x10F1u);
  EXPECT_EQ(desc.channelOrder, 0x10B2u);
  EXPECT_EQ(desc.channelType, 0x10DDu);
  EXPECT_EQ(desc.arraySize, 1);
  ASSERT_TRUE(DescribeImageNTHW4(2, 3, 5, 7, StorageDataKind::Fp32, desc));
  EXPECT_EQ(desc.imageType, 0x10F3u);
  EXPECT_EQ(desc.channelOrder, 0x10B5u);
  EXPECT_EQ(desc.arraySize, 2);
  EXPECT_FALSE(DescribeImageNTHW4(1, 1, 1, 1, StorageDataKind::S8, desc));
  EXPECT_FALSE(DescribeImageNTHW4(0, 1, 1, 1, StorageDataKind::Fp32, desc));

  // A null destination and an image too small fail.
  float out[4];
  uint8_t texels[64] = {};
  const OclHostImage image{texels, 16, 0, 1, 1, 1, 4};
  EXPECT_FALSE(ReadImageNTHW4(static_cast<float*>(nullptr), image, 1, 4, 1, 1));
  EXPECT_TRUE(ReadImageNTHW4(out, image, 1, 4, 1, 1));
  // The image is described as one texel of four floats, 16 bytes, so w = 2 needs a texel it lacks.
  // The refusal rests on that description, since the 64-byte array itself would be large enough.
  EXPECT_FALSE(ReadImageNTHW4(out, image, 1, 4, 1, 2));
}

}  // namespace
}  // namespace drav

#undef DRAV_CL_NAME
#undef CL_TARGET_OPENCL_VERSION
