/*
 * Keeps parameters in a table indexed by id, each entry holding 32 raw bits or a tensor, with a
 * tag for its kind. load_param clears the table, then turns each pair of the text into an entry,
 * choosing int or float by how the value is written; the setters fill the same entries from code.
 * The getters convert nothing and use the tag only to tell a set entry from an unset one, which
 * yields the caller's default.
 */
#include "nn/layers/core/ParamDict.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nn/layers/core/DataReader.h"
#include "nn/layers/core/Diagnostics.h"
#include "nn/layers/core/Results.h"

namespace vorn {

namespace {
constexpr int kUnset = 0;
constexpr int kInt = 2;
constexpr int kFloat = 3;
constexpr int kArray = 4;
constexpr int kIntArray = 5;
constexpr int kFloatArray = 6;

// Array ids are written -23300 - id.
constexpr int kArrayIdBase = -23300;


// The "%d" reading of a value text (leading digits, trailing text ignored),
// but a number outside int fails instead of wrapping.
bool parse_int_text(const char* text, int* out) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // Reading into long long lets the range test see the true number: "12abc" gives 12, "abc"
  // consumes nothing and fails, and 2147483648 fails as one above INT_MAX.
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

uint32_t float_bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
}  // namespace

struct ParamDictEntry {
  int kind = kUnset;
  uint32_t value = 0;  // an int or a float's bits, by kind
  Mat array;
};

ParamDict::ParamDict() : entries_(new ParamDictEntry[VORN_MAX_PARAM_COUNT]) { clear(); }

ParamDict::~ParamDict() { delete[] entries_; }

void ParamDict::clear() {
  for (int i = 0; i < VORN_MAX_PARAM_COUNT; ++i) {
    // Unsetting the kind is enough to hide the old value bits, but the array must be replaced
    // because get_array returns it even for an entry later loaded as a scalar.
    entries_[i].kind = kUnset;
    entries_[i].array = Mat();
  }
}

int ParamDict::get_int(int id, int default_value) const {
  if (entries_[id].kind == kUnset) return default_value;
  int v;
  std::memcpy(&v, &entries_[id].value, sizeof v);
  return v;
}

float ParamDict::get_float(int id, float default_value) const {
  if (entries_[id].kind == kUnset) return default_value;
  float v;
  std::memcpy(&v, &entries_[id].value, sizeof v);
  return v;
}

Mat ParamDict::get_array(int id, const Mat& default_value) const {
  return entries_[id].kind == kUnset ? default_value : entries_[id].array;
}

void ParamDict::set_int(int id, int value) {
  entries_[id].kind = kInt;
  std::memcpy(&entries_[id].value, &value, sizeof value);
}

void ParamDict::set_float(int id, float value) {
  entries_[id].kind = kFloat;
  entries_[id].value = float_bits(value);
}

void ParamDict::set_array(int id, const Mat& value) {
  entries_[id].kind = kArray;
  entries_[id].array = value;
}

int ParamDict::load_param(const DataReader& reader) {
  clear();
  for (;;) {
    int raw_id = 0;
    if (reader.scan_value("%d=", &raw_id) != 1) return 0;

    const bool is_array = raw_id <= kArrayIdBase;
    // A raw id of -23303 means array entry 3: -23300 + 23303 = 3.
    const int id = is_array ? kArrayIdBase - raw_id : raw_id;
    if (id >= VORN_MAX_PARAM_COUNT) {
      diagnostic("id < VORN_MAX_PARAM_COUNT failed (id=%d, VORN_MAX_PARAM_COUNT=%d)", id,
        VORN_MAX_PARAM_COUNT);
      return kFailed;
    }
    // -23299 to -1 name no entry; storing through them would write outside
    // the table.
    if (id < 0) {
      diagnostic("id >= 0 failed (id=%d)", id);
      return kFailed;
    }
    ParamDictEntry& entry = entries_[id];

    if (!is_array) {
      char text[16] = {};
      if (reader.scan_value("%15s", text) != 1) {
        diagnostic("ParamDict read value failed");
        return kFailed;
      }
      // The spelling fixes the type: "2" is stored as int bits, which get_float would read as
      // about 2.8e-45, so a float parameter needs "2.0" or "2e0".
      if (value_text_is_float(text)) {
        entry.value = float_bits(static_cast<float>(parse_float_text(text)));
        entry.kind = kFloat;
      } else {
        int v = 0;
        if (!parse_int_text(text, &v)) {
          diagnostic("ParamDict parse value failed");
          return kFailed;
        }
        std::memcpy(&entry.value, &v, sizeof v);
        entry.kind = kInt;
      }
      continue;
    }

    int count = 0;
    if (reader.scan_value("%d", &count) != 1) {
      diagnostic("ParamDict read array length failed");
      return kFailed;
    }
    if (count < 0) {
      diagnostic("ParamDict array length %d is negative", count);
      return kFailed;
    }
    // Grows with the elements actually present, so that a huge count over a
    // short list fails at the first missing element instead of allocating.
    std::vector<uint32_t> elements;
    // Starting from the present kind means that a zero-length list for an id not seen before
    // leaves the entry unset, and get_array then gives the default.
    int kind = entry.kind;
    for (int i = 0; i < count; ++i) {
      char text[16] = {};
      // Each element is read with its leading comma: in "2,0.5,1.5" the count takes 2, then the
      // elements are ",0.5" and ",1.5".
      if (reader.scan_value(",%15[^,\n ]", text) != 1) {
        diagnostic("ParamDict read array element failed");
        return kFailed;
      }
      if (value_text_is_float(text)) {
        elements.push_back(float_bits(static_cast<float>(parse_float_text(text))));
        kind = kFloatArray;
      } else {
        int v = 0;
        if (!parse_int_text(text, &v)) {
          diagnostic("ParamDict parse array element failed");
          return kFailed;
        }
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        elements.push_back(bits);
        kind = kIntArray;
      }
    }
    Mat array(count, static_cast<size_t>(4), nullptr);
    // A zero-length array has nothing to copy, so an empty tensor counts as a failed allocation
    // only when elements were read.
    if (count > 0) {
      if (array.is_empty()) {
        diagnostic("ParamDict array allocation failed");
        return kFailed;
      }
      std::memcpy(array.data, elements.data(), elements.size() * sizeof(uint32_t));
    }
    // Stored only once the whole list has parsed, so a failure leaves this entry untouched; pairs
    // read earlier stay in the table.
    entry.array = array;
    entry.kind = kind;
  }
}

// "inf" and "nan" hold none of these characters, so load_param passes them to parse_int_text,
// which rejects them.
bool value_text_is_float(const char* text) {
  for (int i = 0; i < 16 && text[i] != '\0'; ++i) {
    const char ch = text[i];
    if (ch == '.' || ch == 'e' || ch == 'E') return true;
  }
  return false;
}

// For "-1.25e-2" the integer part is 1 and the fraction 25 / 100, giving 1.25; the exponent 2
// makes a power of 100, and 1.25 / 100 negated is -0.0125.
double parse_float_text(const char* text) {
  const char* p = text;
  const char first = *p;
  if (first == '+' || first == '-') ++p;

  // 64-bit accumulators: a value text has at most 15 characters, so no digit
  // run can overflow them.
  uint64_t integer = 0;
  while (*p >= '0' && *p <= '9') integer = integer * 10 + static_cast<uint64_t>(*p++ - '0');
  double r = static_cast<double>(integer);

  if (*p == '.') {
    ++p;
    uint64_t fraction = 0;
    uint64_t divisor = 1;
    while (*p >= '0' && *p <= '9') {
      fraction = fraction * 10 + static_cast<uint64_t>(*p++ - '0');
      divisor *= 10;
    }
    r += static_cast<double>(fraction) / static_cast<double>(divisor);
  }

  if (*p == 'e' || *p == 'E') {
    ++p;
    const char exponent_sign = *p;
    if (exponent_sign == '+' || exponent_sign == '-') ++p;
    uint64_t exponent = 0;
    while (*p >= '0' && *p <= '9') exponent = exponent * 10 + static_cast<uint64_t>(*p++ - '0');
    double power = 1.0;
    // Once the power is infinite it stays so: stop rather than loop on.
    while (exponent >= 8 && !std::isinf(power)) {
      power *= 1e8;
      exponent -= 8;
    }
    while (exponent > 0 && !std::isinf(power)) {
      power *= 10.0;
      --exponent;
    }
    // Zero times any power is zero (an infinite power would make it NaN).
    if (r != 0.0) r = exponent_sign == '-' ? r / power : r * power;
  }

  if (first == '-') r = -r;
  return r;
}

}  // namespace vorn
