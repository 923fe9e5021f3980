// The convolution shape table as the gtests see it: conv_case_data.py (run
// through NumpyReference) writes every row's float and integer case with
// numpy's float64 reference and per-element bound; these helpers read them,
// make the layer of a case, and compare a result with the reference.
// Shared by the tests of every convolution kernel family.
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

#include "nn/layers/conv/Convolution.h"
#include "nn/layers/core/LayerRegistry.h"
#include "nn/layers/core/LayerType.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/ModelBin.h"
#include "nn/layers/core/ParamDict.h"
#include "nn/layers/core/RunOptions.h"
#include "nn/layers/testing/NumpyReference.h"

namespace vorn::test {

struct ConvCase {
  std::string name;
  int cin = 0, cout = 0, h = 0, w = 0, kh = 0, kw = 0, sy = 1, sx = 1, dy = 1, dx = 1;
  int pl = 0, pr = 0, pt = 0, pb = 0;
  float fill = 0.f;
  int bias = 0, kind = 0;
  float a0 = 0.f, a1 = 0.f;
  bool integer = false;
  int oh = 0, ow = 0;
  std::vector<std::string> layouts;  // "14", "48", ...: pack pairs numpy reordered
  std::vector<float> x, weights, bias_values;
  std::vector<double> expected, bound;
  // With the weights narrowed to float16 and widened (conv_form_cases.py).
  std::vector<double> expected16, bound16;
  // The limit of the pack 8 Winograd kernel's arithmetic, for layers it
  // can run (conv_winograd8_cases.py); empty for the others.
  std::vector<double> bound_winograd8;
};

template <class T>
std::vector<T> read_raw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<T> values;
  T v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
  return values;
}

// Runs a case script of the tests' folder (conv_case_data.py's format) into
// the reference's folder and reads every case; the script sees the folder
// as argv[1] and `args` after it.
inline std::vector<ConvCase> load_conv_cases_from(NumpyReference& numpy, const std::string& script_name,
                                                  const std::vector<std::string>& args) {
  const std::string script = std::string(VORN_CONV_TEST_SCRIPTS) + "/" + script_name;
  if (!numpy.run("import runpy; runpy.run_path('" + script + "', run_name='__main__')", args)) return {};
  std::vector<ConvCase> cases;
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
    ConvCase c;
    c.name = f["name"];
    auto i = [&](const char* key) { return std::stoi(f[key]); };
    c.cin = i("cin"), c.cout = i("cout"), c.h = i("h"), c.w = i("w"), c.kh = i("kh"), c.kw = i("kw");
    c.sy = i("sy"), c.sx = i("sx"), c.dy = i("dy"), c.dx = i("dx");
    c.pl = i("pl"), c.pr = i("pr"), c.pt = i("pt"), c.pb = i("pb");
    c.fill = std::stof(f["fill"]);
    c.bias = i("bias"), c.kind = i("kind");
    c.a0 = std::stof(f["a0"]), c.a1 = std::stof(f["a1"]);
    c.integer = i("integer") != 0;
    c.oh = i("oh"), c.ow = i("ow");
    if (f["layouts"] != "-") {
      std::istringstream packs(f["layouts"]);
      std::string pair;
      while (std::getline(packs, pair, ',')) c.layouts.push_back(pair);
    }
    const std::string base = numpy.path(c.name);
    c.x = read_raw<float>(base + ".x");
    c.weights = read_raw<float>(base + ".w");
    if (c.bias != 0) c.bias_values = read_raw<float>(base + ".b");
    c.expected = read_raw<double>(base + ".ref");
    c.bound = read_raw<double>(base + ".bound");
    c.expected16 = read_raw<double>(base + ".ref16");
    c.bound16 = read_raw<double>(base + ".bound16");
    c.bound_winograd8 = read_raw<double>(base + ".boundw8");
    cases.push_back(std::move(c));
  }
  return cases;
}

// Runs conv_case_data.py (the shape table, or the named rows of it).
inline std::vector<ConvCase> load_conv_cases(NumpyReference& numpy, const std::vector<std::string>& rows = {}) {
  return load_conv_cases_from(numpy, "conv_case_data.py", rows);
}

inline Mat flat_mat(const std::vector<float>& values) {
  Mat m(static_cast<int>(values.size()), 4u, nullptr);
  std::copy(values.begin(), values.end(), static_cast<float*>(m.data));
  return m;
}

// The case's input as an unpacked 3-D blob.
inline Mat conv_input(const ConvCase& c) {
  Mat m(c.w, c.h, c.cin, 4u, nullptr);
  for (int q = 0; q < c.cin; ++q)
    std::copy(c.x.begin() + static_cast<long>(q) * c.h * c.w, c.x.begin() + static_cast<long>(q + 1) * c.h * c.w,
              reinterpret_cast<float*>(m.channel_data(q)));
  return m;
}

inline void set_conv_params(const ConvCase& c, ParamDict& pd) {
  pd.set_int(0, c.cout);
  pd.set_int(1, c.kw);
  pd.set_int(11, c.kh);
  pd.set_int(2, c.dx);
  pd.set_int(12, c.dy);
  pd.set_int(3, c.sx);
  pd.set_int(13, c.sy);
  pd.set_int(4, c.pl);
  pd.set_int(15, c.pr);
  pd.set_int(14, c.pt);
  pd.set_int(16, c.pb);
  pd.set_float(18, c.fill);
  pd.set_int(5, c.bias);
  pd.set_int(6, static_cast<int>(c.weights.size()));
  pd.set_int(9, c.kind);
  pd.set_array(10, flat_mat({c.a0, c.a1}));
}

// A Convolution layer of the registry's class at the current level, loaded
// with the case; null (and a test failure) when a step fails.
inline std::unique_ptr<Convolution> make_conv_layer(const ConvCase& c, const RunOptions& opt) {
  std::unique_ptr<Layer> layer(make_layer_by_index(LayerType::Convolution));
  auto* conv = dynamic_cast<Convolution*>(layer.get());
  EXPECT_NE(conv, nullptr);
  if (conv == nullptr) return nullptr;
  ParamDict pd;
  set_conv_params(c, pd);
  EXPECT_EQ(conv->load_param(pd), 0);
  const Mat arrays[2] = {flat_mat(c.weights), c.bias != 0 ? flat_mat(c.bias_values) : Mat()};
  EXPECT_EQ(conv->load_model(ModelBinFromMatArray(arrays)), 0);
  EXPECT_EQ(conv->create_pipeline(opt), 0);
  layer.release();
  return std::unique_ptr<Convolution>(conv);
}

// Ends a layer as the network does: destroy_pipeline first (the CPU forms
// hand back their inner layers there), then delete.
struct ConvLayerDeleter {
  void operator()(Convolution* layer) const {
    if (layer == nullptr) return;
    layer->destroy_pipeline(RunOptions());
    delete layer;
  }
};
using ConvLayer = std::unique_ptr<Convolution, ConvLayerDeleter>;

// make_conv_layer's layer, ended by ConvLayerDeleter.
inline ConvLayer make_conv(const ConvCase& c, const RunOptions& opt) {
  return ConvLayer(make_conv_layer(c, opt).release());
}

// The values of an unpacked float32 result, channel by channel.
inline std::vector<float> unpacked_values(const Mat& m) {
  std::vector<float> values;
  for (int q = 0; q < m.c; ++q) {
    const float* p = reinterpret_cast<const float*>(m.channel_data(q));
    values.insert(values.end(), p, p + static_cast<long>(m.w) * m.h);
  }
  return values;
}

// Every value within the case's bound of numpy's float64 result (equal to
// it for integer data); the first miss is reported.
inline ::testing::AssertionResult within_bound(const ConvCase& c, const Mat& top) {
  if (top.w != c.ow || top.h != c.oh || top.c != c.cout || top.pack_count != 1)
    return ::testing::AssertionFailure() << "shape " << top.w << "x" << top.h << "x" << top.c << " pack "
                                         << top.pack_count << ", want " << c.ow << "x" << c.oh << "x" << c.cout;
  const std::vector<float> got = unpacked_values(top);
  int misses = 0;
  std::string first;
  for (size_t k = 0; k < got.size(); ++k) {
    const double error = std::fabs(static_cast<double>(got[k]) - c.expected[k]);
    if (!(error <= c.bound[k])) {
      if (misses++ == 0) {
        char text[200];
        std::snprintf(text, sizeof text, "at %zu: got %.9g, numpy %.17g, bound %.3g", k, got[k], c.expected[k],
                      c.bound[k]);
        first = text;
      }
    }
  }
  if (misses == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << misses << " of " << got.size() << " values outside the bound, first "
                                       << first;
}

}  // namespace vorn::test
