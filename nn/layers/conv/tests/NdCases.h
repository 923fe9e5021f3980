// The cases of the one-dimensional, transposed and volumetric convolution
// tables as the gtests see them: conv_nd_case_data.py (run through
// NumpyReference) writes each row's float and integer case with numpy's
// float64 reference and per-element bound; these helpers read them, make
// the case's layer through the registry at the current level and compare a
// result with the reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/conv/tests/ConvCases.h"
#include "nn/layers/core/Layer.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn::test {

struct NdCase {
  std::string name;
  std::string layer;
  int cin = 0, cout = 0;
  std::vector<int> in, out;  // w, h[, d], c
  std::vector<std::pair<int, int>> ints;
  std::vector<std::pair<int, float>> floats;
  int bias = 0;
  float a0 = 0.f, a1 = 0.f;
  bool integer = false;
  std::vector<float> x, weights, bias_values;
  std::vector<double> expected, bound;

  int param(int id) const {
    for (const auto& [key, value] : ints)
      if (key == id) return value;
    return 0;
  }
};

inline std::vector<int> nd_int_list(const std::string& text) {
  std::vector<int> values;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stoi(item));
  return values;
}

// Runs conv_nd_case_data.py into the reference's folder and reads every
// case; `rows` names rows or layer types (all when empty).
inline std::vector<NdCase> load_nd_cases(NumpyReference& numpy, const std::vector<std::string>& rows = {}) {
  const std::string script = std::string(VORN_CONV_TEST_SCRIPTS) + "/conv_nd_case_data.py";
  if (!numpy.run("import runpy; runpy.run_path('" + script + "', run_name='__main__')", rows)) return {};
  std::vector<NdCase> cases;
  std::ifstream list(numpy.path("cases.txt"));
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    std::map<std::string, std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      const size_t eq = field.find('=');
      f[field.substr(0, eq)] = field.substr(eq + 1);
    }
    NdCase c;
    c.name = f["name"];
    c.layer = f["layer"];
    c.cin = std::stoi(f["cin"]);
    c.cout = std::stoi(f["cout"]);
    c.in = nd_int_list(f["in"]);
    c.out = nd_int_list(f["out"]);
    std::istringstream ints(f["ints"]);
    std::string pair;
    while (std::getline(ints, pair, ','))
      c.ints.emplace_back(std::stoi(pair.substr(0, pair.find(':'))), std::stoi(pair.substr(pair.find(':') + 1)));
    if (f["floats"] != "-") {
      std::istringstream floats(f["floats"]);
      while (std::getline(floats, pair, ','))
        c.floats.emplace_back(std::stoi(pair.substr(0, pair.find(':'))), std::stof(pair.substr(pair.find(':') + 1)));
    }
    c.bias = std::stoi(f["bias"]);
    c.a0 = std::stof(f["a0"]);
    c.a1 = std::stof(f["a1"]);
    c.integer = std::stoi(f["integer"]) != 0;
    const std::string base = numpy.path(c.name);
    c.x = read_raw<float>(base + ".x");
    c.weights = read_raw<float>(base + ".w");
    if (c.bias != 0) c.bias_values = read_raw<float>(base + ".b");
    c.expected = read_raw<double>(base + ".ref");
    c.bound = read_raw<double>(base + ".bound");
    cases.push_back(std::move(c));
  }
  return cases;
}

inline void set_nd_params(const NdCase& c, ParamDict& pd) {
  for (const auto& [id, value] : c.ints) pd.set_int(id, value);
  for (const auto& [id, value] : c.floats) pd.set_float(id, value);
  pd.set_array(10, flat_mat({c.a0, c.a1}));
}

// The case's layer of the registry's class at the current level, loaded
// and prepared; null (and a test failure) when a step fails.
inline std::unique_ptr<Layer> make_nd_layer(const NdCase& c, const RunOptions& opt) {
  const int row = c.layer == "Convolution1D"   ? LayerType::Convolution1D
                  : c.layer == "Deconvolution" ? LayerType::Deconvolution
                                               : LayerType::Convolution3D;
  std::unique_ptr<Layer> layer(make_layer_by_index(row));
  EXPECT_NE(layer, nullptr) << c.layer;
  if (!layer) return nullptr;
  ParamDict pd;
  set_nd_params(c, pd);
  const Mat arrays[2] = {flat_mat(c.weights), c.bias != 0 ? flat_mat(c.bias_values) : Mat()};
  if (layer->load_param(pd) != 0 || layer->load_model(ModelBinFromMatArray(arrays)) != 0 ||
      layer->create_pipeline(opt) != 0) {
    ADD_FAILURE() << c.name << ": the layer refused its parameters, weights or pipeline";
    return nullptr;
  }
  return layer;
}

// The case's input as an unpacked blob of its dimensions.
inline Mat nd_input(const NdCase& c) {
  Mat m;
  if (c.in.size() == 2) m.create(c.in[0], c.in[1], 4u, nullptr);
  if (c.in.size() == 3) m.create(c.in[0], c.in[1], c.in[2], 4u, nullptr);
  if (c.in.size() == 4) m.create(c.in[0], c.in[1], c.in[2], c.in[3], 4u, nullptr);
  const int outer = c.in.back();
  const long inner = static_cast<long>(c.x.size()) / outer;
  for (int q = 0; q < outer; ++q) {
    float* dst =
        c.in.size() == 2 ? static_cast<float*>(m.data) + q * inner : reinterpret_cast<float*>(m.channel_data(q));
    std::copy(c.x.begin() + q * inner, c.x.begin() + (q + 1) * inner, dst);
  }
  return m;
}

// The values of an unpacked float32 blob in logical order.
inline std::vector<float> nd_values(const Mat& m) {
  if (m.ndims <= 2) {
    const float* p = static_cast<const float*>(m.data);
    return std::vector<float>(p, p + static_cast<long>(m.w) * m.h);
  }
  std::vector<float> values;
  for (int q = 0; q < m.c; ++q) {
    const float* p = reinterpret_cast<const float*>(m.channel_data(q));
    values.insert(values.end(), p, p + static_cast<long>(m.w) * m.h * m.d);
  }
  return values;
}

inline std::vector<int> nd_shape(const Mat& m) {
  if (m.ndims == 2) return {m.w, m.h};
  if (m.ndims == 3) return {m.w, m.h, m.c};
  return {m.w, m.h, m.d, m.c};
}

// Every value within the case's bound of numpy's float64 result (equal to
// it for integer data); the first miss is reported.
inline ::testing::AssertionResult nd_within_bound(const NdCase& c, const Mat& top) {
  if (top.is_empty() || nd_shape(top) != c.out || top.pack_count != 1 || top.elem_bytes != 4)
    return ::testing::AssertionFailure() << c.name << ": wrong shape, pack or type";
  const std::vector<float> got = nd_values(top);
  int misses = 0;
  std::string first;
  for (size_t k = 0; k < got.size() && k < c.expected.size(); ++k) {
    const double error = std::fabs(static_cast<double>(got[k]) - c.expected[k]);
    if (!(error <= c.bound[k]) && misses++ == 0) {
      char text[200];
      std::snprintf(text, sizeof text, "at %zu: got %.9g, numpy %.17g, bound %.3g", k, got[k], c.expected[k],
                    c.bound[k]);
      first = text;
    }
  }
  if (got.size() != c.expected.size()) return ::testing::AssertionFailure() << c.name << ": value count";
  if (misses == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << c.name << ": " << misses << " of " << got.size()
                                       << " values outside the bound, first " << first;
}

}  // namespace vorn::test
