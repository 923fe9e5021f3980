// What the model tests share: model files made by the test writer (through
// model_cases.py), their field maps, patching one field, loading with the
// ERROR lines kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/testing/BytesCustomOperator.h"
#include "nn/framework/runtime/testing/LogCapture.h"
#include "nn/framework/runtime/tests/RuntimeTestSupport.h"
#include "support/testing/TempDir.h"

namespace drav::test {

// The custom operator type of the writer's models (model_cases.py) and the
// layouts it reports on binding.
inline constexpr int32_t kBytesTypeId = 7777;

inline void registerBytesCustomOperator() {
  testing::BytesCustomOperator::Settings settings;
  settings.typeId = kBytesTypeId;
  settings.layouts.inLayouts = {{TensorLayoutKind::NCHW, DeviceKind::CPU, StorageDataKind::Fp32}};
  settings.hash = {TensorLayoutKind::NHWC, DeviceKind::CPU, StorageDataKind::Fp32};
  testing::BytesCustomOperator::Register(settings);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One row of the writer's field map.
struct Field {
  std::string label;
  size_t offset = 0;
  size_t size = 0;
  std::string kind;    // u8, u16, u32, s32, f32, s64, bytes, count
  uint64_t least = 0;  // for a count: the smallest counted element
  std::string reader;  // for a count: the reader's label
};

inline std::vector<Field> readFieldMap(const std::string& path) {
  std::vector<Field> fields;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      parts.push_back(line.substr(start, tab - start));
    }
    parts.push_back(line.substr(start));
    if (parts.size() != 6) continue;
    fields.push_back({parts[0], std::stoul(parts[1]), std::stoul(parts[2]), parts[3], std::stoull(parts[4]), parts[5]});
  }
  return fields;
}

// Models written once per test program run into one folder.
class WrittenModels {
 public:
  // Runs model_cases.py with `args` (a command and what follows the folder).
  explicit WrittenModels(const std::vector<std::string>& args) : mDir("drav-models-") {
    std::vector<std::string> all{args[0], mDir.path()};
    all.insert(all.end(), args.begin() + 1, args.end());
    const auto result = runReferenceScript("model_cases.py", all);
    EXPECT_EQ(result.status, 0) << result.describe();
  }

  std::string path(const std::string& name) const { return mDir.file(name); }
  std::string bytes(const std::string& model) const { return readFile(path(model + ".drav")); }
  std::string text(const std::string& model) const { return readFile(path(model + ".txt")); }
  std::vector<Field> fields(const std::string& model) const { return readFieldMap(path(model + ".fields")); }
  const std::string& dir() const { return mDir.path(); }

 private:
  vantel::testing::TempDir mDir;
};

inline const Field& fieldOf(const std::vector<Field>& fields, const std::string& label) {
  for (const Field& field : fields) {
    if (field.label == label) return field;
  }
  ADD_FAILURE() << "no field " << label;
  static const Field kNone;
  return kNone;
}

// Writes `value` little-endian over the field (its own size).
inline void patchField(std::string& bytes, const std::vector<Field>& fields, const std::string& label, int64_t value) {
  const Field& field = fieldOf(fields, label);
  ASSERT_GT(field.size, 0u) << label;
  ASSERT_LE(field.offset + field.size, bytes.size()) << label;
  for (size_t i = 0; i < field.size; ++i) {
    bytes[field.offset + i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

struct LoadResult {
  bool ok = false;
  std::vector<std::string> errors;
};

// Loads the bytes from a file, validating, with the ERROR lines kept.
inline LoadResult loadBytes(const std::string& dir, const std::string& bytes, DnnModel& model, bool validate = true) {
  const std::string path = dir + "/loaded.drav";
  writeFile(path, bytes);
  testing::ScopedLogCapture capture;
  LoadResult result;
  result.ok = model.Load(path.c_str(), validate);
  result.errors = capture.texts(logging::LogLevel::Error);
  return result;
}

}  // namespace drav::test
