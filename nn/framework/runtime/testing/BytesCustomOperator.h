// A custom operator for tests: its own bytes in the model file are a u32
// count and that many bytes, which it keeps and describes in hex. What it
// reports on binding (layouts, hash), and whether its reader fails, are set
// by the test.
#pragma once

#include <cstdint>
#include <string>

#include "nn/framework/runtime/CustomOperator.h"

namespace drav::testing {

class BytesCustomOperator : public IDnnCustomOperator {
 public:
  struct Settings {
    int32_t typeId = 0;
    DnnPhyscLayouts layouts;  // reported on binding
    DnnPhyscLayout hash;
    bool failLoad = false;  // its reader fails after reading its bytes
    std::string name;
  };

  explicit BytesCustomOperator(Settings settings) : mSettings(std::move(settings)) {}

  // Registers the type: each model operator gets an object with these settings.
  static void Register(const Settings& settings);

  int32_t GetTypeID() const override { return mSettings.typeId; }
  void GetPhyscLayouts(DnnPhyscLayouts& layouts, DnnPhyscLayout& hash) const override;
  void GetName(std::string& name) const override { name = mSettings.name; }
  // The bytes it read, count included, in lower-case hex.
  void GetDesc(std::string& desc) const override;
  bool LoadBin(SequentialInputStream& stream) override;
  bool CalcShapes(const DnnOperator&, DnnShapeCalculator&) override { return false; }

  const std::string& Bytes() const { return mBytes; }

 private:
  Settings mSettings;
  std::string mBytes;
};

}  // namespace drav::testing
