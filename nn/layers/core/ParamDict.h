// A layer's parameters: 32 entries by id, each unset, one int, one float or
// a one-dimensional array. Filled from the parameter file's "id=value" pairs
// or by code with the setters; read by each layer with its defaults.
#pragma once

#include "nn/layers/core/Mat.h"

#define VORN_MAX_PARAM_COUNT 32

namespace vorn {

class DataReader;
struct ParamDictEntry;

class ParamDict {
 public:
  ParamDict();
  virtual ~ParamDict();
  ParamDict(const ParamDict&) = delete;
  ParamDict& operator=(const ParamDict&) = delete;

  void clear();

  // The stored 32 bits as they are: an int entry read as float reinterprets
  // its bits (and the other way round). Ids must be 0..31.
  int get_int(int id, int default_value) const;
  float get_float(int id, float default_value) const;
  // A scalar entry gives the empty tensor; an unset one the default.
  Mat get_array(int id, const Mat& default_value) const;

  void set_int(int id, int value);
  void set_float(int id, float value);
  void set_array(int id, const Mat& value);

  // Reads pairs until a token that does not start with an integer. 0, or
  // kFailed with one diagnostic line.
  int load_param(const DataReader& reader);

 private:
  ParamDictEntry* entries_;
};

// True when the text (at most 16 characters looked at) holds '.', 'e' or 'E'.
bool value_text_is_float(const char* text);

// A simple decimal reader: sign, digits, fraction, exponent; stops at the
// first character that does not fit.
double parse_float_text(const char* text);

}  // namespace vorn
