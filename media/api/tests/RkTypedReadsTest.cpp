// Every kind of container value read as every requested type, against a
// reference written in Python: the stored value is packed little-endian with
// `struct` (widened to 64 bits as its kind says) and read back through the
// requested type's format; floats go through numpy's float32. The same table
// runs over a lone value (the only place a value of no kind exists), an
// array and a map, so that every typed slot of both containers is read.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkUniversalType.h"
#include "media/api/testing/RkCountingRoot.h"
#include "support/testing/RunProcess.h"

namespace {

using rk_lorvex::testing::RkCountingRoot;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

// Reads stdin lines "label type value" (a float's value in C's %a form, an
// interface's "probe" or "null") and prints, for each requested type 1..11,
// "label requested result value": integers in decimal, a bool as 0 or 1,
// float and double results as the decimal of their IEEE bits, "-" when the
// read is refused.
constexpr const char* kPythonReference = R"(
import struct, sys
import numpy as np
FORMATS = {2: 'b', 3: 'B', 4: 'i', 5: 'q', 6: 'I', 7: 'Q'}
INTEGERS = range(1, 8)
SIGNED = (2, 4, 5)
for line in sys.stdin.read().splitlines():
    label, kind, value = line.split(' ', 2)
    kind = int(kind)
    for requested in range(1, 12):
        result, out = 3, '-'
        if kind in INTEGERS and requested in INTEGERS:
            stored = struct.pack('<q' if kind in SIGNED else '<Q', int(value))
            if requested == 1:
                out = str(int(stored[0] != 0))
            else:
                fmt = FORMATS[requested]
                out = str(struct.unpack('<' + fmt, stored[:struct.calcsize(fmt)])[0])
            result = 0
        elif kind in (8, 9) and requested in (8, 9):
            with np.errstate(over='ignore'):
                number = np.float32(float.fromhex(value)) if kind == 8 else np.float64(float.fromhex(value))
                if requested == 8:
                    out = str(struct.unpack('<I', np.float32(number).tobytes())[0])
                else:
                    out = str(struct.unpack('<Q', np.float64(number).tobytes())[0])
            result = 0
        elif kind == 10 and requested == 10:
            result, out = 0, 'text:' + value
        elif kind == 11 and requested == 11 and value != 'null':
            result, out = 0, value
        print(label, requested, result, out)
)";

// One readable place: a lone value, an array index or a map key. Each
// read is a virtual overload, so no std::function is made per place.
class Cell {
 public:
  virtual ~Cell() = default;
  // readWith passes the address of a T, and none of these pointer types converts to another, so T
  // alone picks the overload; a requested type without an overload here would not compile.
  virtual int32_t read(bool* o) const = 0;
  virtual int32_t read(uint8_t* o) const = 0;
  virtual int32_t read(int8_t* o) const = 0;
  virtual int32_t read(int32_t* o) const = 0;
  virtual int32_t read(int64_t* o) const = 0;
  virtual int32_t read(uint32_t* o) const = 0;
  virtual int32_t read(uint64_t* o) const = 0;
  virtual int32_t read(float* o) const = 0;
  virtual int32_t read(double* o) const = 0;
  virtual int32_t read(const char16_t** o) const = 0;
  // A read that succeeds hands the caller a reference, which readAs releases as soon as it has the
  // pointer.
  virtual int32_t read(IRkRoot** o) const = 0;
};

// Reads a value outside any container, which is how the row of no kind gets read at all. It refers
// to the caller's value instead of copying it, so the value must outlive the cell; the test builds
// the cell as a temporary inside the call that reads it.
class ValueCell final : public Cell {
 public:
  explicit ValueCell(RkUniversalType& v) : v(v) {}
  int32_t read(bool* o) const override { return v.readBool(o); }
  int32_t read(uint8_t* o) const override { return v.readUInt8(o); }
  int32_t read(int8_t* o) const override { return v.readInt8(o); }
  int32_t read(int32_t* o) const override { return v.readInt32(o); }
  int32_t read(int64_t* o) const override { return v.readInt64(o); }
  int32_t read(uint32_t* o) const override { return v.readUInt32(o); }
  int32_t read(uint64_t* o) const override { return v.readUInt64(o); }
  int32_t read(float* o) const override { return v.readFloat(o); }
  int32_t read(double* o) const override { return v.readDouble(o); }
  int32_t read(const char16_t** o) const override { return v.readString(o); }
  int32_t read(IRkRoot** o) const override { return v.readInterface(o); }

 private:
  RkUniversalType& v;
};

// Takes no reference on the array, so the array must stay alive while the cell is used. The index
// counts the rows that were added, not the rows of the table: "bool_true" is the table's second
// row but element 0.
class ArrayCell final : public Cell {
 public:
  ArrayCell(IRkArray* a, uint32_t i) : a(a), i(i) {}
  int32_t read(bool* o) const override { return a->GetBool(i, o); }
  int32_t read(uint8_t* o) const override { return a->GetUInt8(i, o); }
  int32_t read(int8_t* o) const override { return a->GetInt8(i, o); }
  int32_t read(int32_t* o) const override { return a->GetInt32(i, o); }
  int32_t read(int64_t* o) const override { return a->GetInt64(i, o); }
  int32_t read(uint32_t* o) const override { return a->GetUInt32(i, o); }
  int32_t read(uint64_t* o) const override { return a->GetUInt64(i, o); }
  int32_t read(float* o) const override { return a->GetFloat(i, o); }
  int32_t read(double* o) const override { return a->GetDouble(i, o); }
  int32_t read(const char16_t** o) const override { return a->GetString(i, o); }
  int32_t read(IRkRoot** o) const override { return a->GetInterface(i, o); }

 private:
  IRkArray* a;
  uint32_t i;
};

class MapCell final : public Cell {
 public:
  MapCell(IRkMap* m, std::u16string key) : m(m), key(std::move(key)) {}
  int32_t read(bool* o) const override { return m->GetBool(key.c_str(), o); }
  int32_t read(uint8_t* o) const override { return m->GetUInt8(key.c_str(), o); }
  int32_t read(int8_t* o) const override { return m->GetInt8(key.c_str(), o); }
  int32_t read(int32_t* o) const override { return m->GetInt32(key.c_str(), o); }
  int32_t read(int64_t* o) const override { return m->GetInt64(key.c_str(), o); }
  int32_t read(uint32_t* o) const override { return m->GetUInt32(key.c_str(), o); }
  int32_t read(uint64_t* o) const override { return m->GetUInt64(key.c_str(), o); }
  int32_t read(float* o) const override { return m->GetFloat(key.c_str(), o); }
  int32_t read(double* o) const override { return m->GetDouble(key.c_str(), o); }
  int32_t read(const char16_t** o) const override { return m->GetString(key.c_str(), o); }
  int32_t read(IRkRoot** o) const override { return m->GetInterface(key.c_str(), o); }

 private:
  IRkMap* m;
  // Kept as the cell's own copy, because each read passes its c_str() to the map.
  std::u16string key;
};

// "result value" of one read; a refused read must leave the sentinel.
template <class T, class Show>
std::string readWith(const Cell& cell, T sentinel, Show show) {
  // Starting from the sentinel lets a refused read be checked for leaving its output alone.
  T out = sentinel;
  const int32_t result = cell.read(&out);
  // A refusal that leaves the output alone gives "3 -", as the reference prints it. One that
  // writes gives "3 touched", which the reference never prints, so the list comparison fails.
  // Texts and interfaces are compared by pointer, not by content.
  if (result != 0) return std::to_string(result) + (out == sentinel ? " -" : " touched");
  // Only a read that returned 0 reaches show, so the text and interface lambdas may dereference
  // what they get without a null check.
  return "0 " + show(out);
}

// `requested` is an element type's number (2 int8, 3 uint8, ...).
std::string readAs(const Cell& cell, int requested, IRkRoot* probe) {
  // int8_t and uint8_t promote to int in std::to_string, so a uint8 of 255 prints as "255" and not
  // as a character.
  const auto decimal = [](auto v) { return std::to_string(v); };
  // The numbers must agree with the reference's FORMATS table and its range 1 to 11; the default
  // branch serves 11, the interface.
  switch (requested) {
    case 1: return readWith<bool>(cell, true, [](bool v) { return std::string(v ? "1" : "0"); });
    case 2: return readWith<int8_t>(cell, 77, decimal);
    case 3: return readWith<uint8_t>(cell, 77, decimal);
    case 4: return readWith<int32_t>(cell, 77, decimal);
    case 5: return readWith<int64_t>(cell, 77, decimal);
    case 6: return readWith<uint32_t>(cell, 77, decimal);
    case 7: return readWith<uint64_t>(cell, 77, decimal);
    // Comparing bits instead of printed decimals makes the check exact: 1.5f must give 1069547520
    // (0x3FC00000), and a result off by one unit in the last place fails.
    case 8: return readWith<float>(cell, 77, [](float v) { return std::to_string(std::bit_cast<uint32_t>(v)); });
    case 9: return readWith<double>(cell, 77, [](double v) { return std::to_string(std::bit_cast<uint64_t>(v)); });
    case 10:
      // The "text:" prefix keeps a successful read of an empty text distinct from a refusal: "0
      // text:" against "3 -".
      return readWith<const char16_t*>(cell, u"sentinel", [](const char16_t* v) {
        std::string text = "text:";
        for (; *v; ++v) text += static_cast<char>(*v);  // the table's texts are ASCII
        return text;
      });
    default:
      return readWith<IRkRoot*>(cell, nullptr, [probe](IRkRoot* v) {
        // Releasing before the comparison is fine, since v is afterwards compared only as an
        // address.
        v->Release();  // the read's reference
        return std::string(v == probe ? "probe" : "other");
      });
  }
}

// One stored value, described once for the reference (type and value) and three times for the code
// under test (make, add, set). All of them must describe the same value, or the lists differ for
// no fault of the containers. add and set are null together: the test looks at add alone before it
// reads from either container.
struct Row {
  const char* label;
  RkUniversalType::Type type;
  std::string value;  // as the reference reads it
  RkUniversalType (*make)();
  void (*add)(IRkArray*);  // null for the kind a container cannot hold
  void (*set)(IRkMap*, const char16_t*);
};

// The %a form is exact, so Python's float.fromhex rebuilds the same double; a shortened decimal
// could round to a neighbour. A float argument widens to double without loss. The longest finite
// result, such as a negative with 13 hex digits and a four-digit exponent, is about 24 characters
// and fits the buffer.
std::string hexFloat(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// Builds one list of "label requested result value" lines per place and compares each with the
// reference's output. Both sides go through the rows in table order and through requested types 1
// to 11 within each row, so position matters as well as content.
TEST(RkTypedReads, EveryKindReadAsEveryTypeMatchesThePythonReference) {
  std::atomic<int> destroyed{0};
  // Static because the rows' lambdas become plain function pointers and so can't capture; a static
  // can be named without capture. It is assigned separately so that a repeated run in the same
  // process gets a new object tied to that run's counter.
  static RkCountingRoot* probe;
  probe = new RkCountingRoot(destroyed);
  using U = RkUniversalType;
  // The values are picked so that truncation and widening show. int64_big is -2^40 + 255: its low
  // four bytes read as int32 255 and its low byte as int8 -1. uint64_top is 2^63 + 256: its low
  // byte is 0, so it reads as bool 0, while int32 gives 256. double_1e300 read as float overflows
  // to minus infinity, bits 4286578688. Row order also fixes the array indices.
  const std::vector<Row> rows = {
      {"none", U::kNone, "0", [] { return U(); }, nullptr, nullptr},
      {"bool_true", U::kBool, "1", [] { return U::fromBool(true); }, [](IRkArray* a) { a->AddBool(true); },
       [](IRkMap* m, const char16_t* k) { m->SetBool(k, true); }},
      {"bool_false", U::kBool, "0", [] { return U::fromBool(false); }, [](IRkArray* a) { a->AddBool(false); },
       [](IRkMap* m, const char16_t* k) { m->SetBool(k, false); }},
      {"int8_-1", U::kInt8, "-1", [] { return U::fromInt8(-1); }, [](IRkArray* a) { a->AddInt8(-1); },
       [](IRkMap* m, const char16_t* k) { m->SetInt8(k, -1); }},
      {"uint8_255", U::kUInt8, "255", [] { return U::fromUInt8(255); }, [](IRkArray* a) { a->AddUInt8(255); },
       [](IRkMap* m, const char16_t* k) { m->SetUInt8(k, 255); }},
      {"int32_2", U::kInt32, "2", [] { return U::fromInt32(2); }, [](IRkArray* a) { a->AddInt32(2); },
       [](IRkMap* m, const char16_t* k) { m->SetInt32(k, 2); }},
      {"int32_min", U::kInt32, "-2147483648", [] { return U::fromInt32(INT32_MIN); },
       [](IRkArray* a) { a->AddInt32(INT32_MIN); }, [](IRkMap* m, const char16_t* k) { m->SetInt32(k, INT32_MIN); }},
      {"int64_big", U::kInt64, "-1099511627521", [] { return U::fromInt64(-1099511627521); },
       [](IRkArray* a) { a->AddInt64(-1099511627521); },
       [](IRkMap* m, const char16_t* k) { m->SetInt64(k, -1099511627521); }},
      {"uint32_max", U::kUInt32, "4294967295", [] { return U::fromUInt32(UINT32_MAX); },
       [](IRkArray* a) { a->AddUInt32(UINT32_MAX); },
       [](IRkMap* m, const char16_t* k) { m->SetUInt32(k, UINT32_MAX); }},
      {"uint64_top", U::kUInt64, "9223372036854776064", [] { return U::fromUInt64(9223372036854776064u); },
       [](IRkArray* a) { a->AddUInt64(9223372036854776064u); },
       [](IRkMap* m, const char16_t* k) { m->SetUInt64(k, 9223372036854776064u); }},
      {"float_1.5", U::kFloat, hexFloat(1.5f), [] { return U::fromFloat(1.5f); },
       [](IRkArray* a) { a->AddFloat(1.5f); }, [](IRkMap* m, const char16_t* k) { m->SetFloat(k, 1.5f); }},
      {"float_0.1", U::kFloat, hexFloat(0.1f), [] { return U::fromFloat(0.1f); },
       [](IRkArray* a) { a->AddFloat(0.1f); }, [](IRkMap* m, const char16_t* k) { m->SetFloat(k, 0.1f); }},
      {"double_0.1", U::kDouble, hexFloat(0.1), [] { return U::fromDouble(0.1); },
       [](IRkArray* a) { a->AddDouble(0.1); }, [](IRkMap* m, const char16_t* k) { m->SetDouble(k, 0.1); }},
      {"double_1e300", U::kDouble, hexFloat(-1e300), [] { return U::fromDouble(-1e300); },
       [](IRkArray* a) { a->AddDouble(-1e300); }, [](IRkMap* m, const char16_t* k) { m->SetDouble(k, -1e300); }},
      {"text_a", U::kString, "a", [] { return U::fromString(u"a"); }, [](IRkArray* a) { a->AddString(u"a"); },
       [](IRkMap* m, const char16_t* k) { m->SetString(k, u"a"); }},
      {"text_null", U::kString, "", [] { return U::fromString(nullptr); }, [](IRkArray* a) { a->AddString(nullptr); },
       [](IRkMap* m, const char16_t* k) { m->SetString(k, nullptr); }},
      {"interface", U::kInterface, "probe", [] { return U::fromInterface(probe); },
       [](IRkArray* a) { a->AddInterface(probe); }, [](IRkMap* m, const char16_t* k) { m->SetInterface(k, probe); }},
      {"interface_null", U::kInterface, "null", [] { return U::fromInterface(nullptr); },
       [](IRkArray* a) { a->AddInterface(nullptr); },
       [](IRkMap* m, const char16_t* k) { m->SetInterface(k, nullptr); }},
  };

  std::string input;
  // The reference splits at the first two spaces only, so labels must contain none, while a value
  // may be empty: text_null sends "text_null 10 " and still yields three fields.
  for (const Row& row : rows) input += std::string(row.label) + " " + std::to_string(row.type) + " " + row.value + "\n";
  // One process handles the whole table, so Python and numpy start only once.
  const ProcessResult python = runProcess({"/usr/bin/python3", "-c", kPythonReference}, {.input = input});
  ASSERT_EQ(python.status, 0) << python.describe();

  IRkArray* array = RkGetUtilsFactory()->CreateArray();
  IRkMap* map = RkGetUtilsFactory()->CreateMap();
  // Both containers are filled before any read, so every read runs against the full set of
  // elements.
  for (const Row& row : rows) {
    if (row.add) row.add(array);
    // The label is widened character by character, which is right only for ASCII. The read loop
    // below builds its key the same way.
    if (row.set) row.set(map, std::u16string(row.label, row.label + std::char_traits<char>::length(row.label)).c_str());
  }
  std::vector<std::string> lone, inArray, inMap;
  uint32_t index = 0;
  for (const Row& row : rows) {
    // Lives for one iteration only; the interface row's reference is therefore gone before the
    // probe's count is checked at the end.
    RkUniversalType value = row.make();
    const std::u16string key(row.label, row.label + std::char_traits<char>::length(row.label));
    for (int requested = 1; requested <= 11; ++requested) {
      const std::string prefix = std::string(row.label) + " " + std::to_string(requested) + " ";
      lone.push_back(prefix + readAs(ValueCell(value), requested, probe));
      // Skips both containers, so their lists hold 17 rows of 11 lines, 187 in all, against 198
      // for the lone values.
      if (!row.add) continue;
      inArray.push_back(prefix + readAs(ArrayCell(array, index), requested, probe));
      inMap.push_back(prefix + readAs(MapCell(map, key), requested, probe));
    }
    // Advances only for rows that were added; counting "none" too would shift every later array
    // read by one element.
    if (row.add) ++index;
  }

  std::vector<std::string> expected, expectedHeld;
  size_t start = 0;
  // Takes only lines ended by a newline, which Python's print writes after each one, so no empty
  // last entry arises.
  for (size_t end; (end = python.out.find('\n', start)) != std::string::npos; start = end + 1) {
    expected.push_back(python.out.substr(start, end - start));
    // rfind with position 0 tests for a prefix. The containers never held the "none" row, so its
    // lines are left out of what they are compared with.
    if (expected.back().rfind("none ", 0) != 0) expectedHeld.push_back(expected.back());
  }
  EXPECT_EQ(lone, expected);
  EXPECT_EQ(inArray, expectedHeld);
  EXPECT_EQ(inMap, expectedHeld);

  // The landmark cases, so that a reader of the table need not compute them.
  const auto has = [&](const std::string& line) { return std::find(lone.begin(), lone.end(), line) != lone.end(); };
  // -1 is widened with its sign to eight 0xFF bytes; the low four read as uint32 give 4294967295.
  EXPECT_TRUE(has("int8_-1 6 0 4294967295"));
  // 255 is the single byte 0xFF, which is -1 as int8.
  EXPECT_TRUE(has("uint8_255 2 0 -1"));
  EXPECT_TRUE(has("float_1.5 9 0 " + std::to_string(std::bit_cast<uint64_t>(1.5))));
  // Floating kinds and integer kinds don't convert into each other: the read returns 3 and leaves
  // the output alone.
  EXPECT_TRUE(has("float_1.5 4 3 -"));
  EXPECT_TRUE(has("int32_2 1 0 1")) << "a bool read of 2 is true, never the byte 2";
  EXPECT_TRUE(has("none 4 3 -"));

  // Also shows that each successful interface read gave exactly one reference, since readAs
  // released one per read; a missing or extra one would move the count away from 3.
  EXPECT_EQ(probe->count(), 3) << "the test's, the array's and the map's (the lone values are gone)";
  // The containers go first, each giving back its reference to the probe, so that the test's own
  // release below is the last and returns 0.
  EXPECT_EQ(array->Release(), 0);
  EXPECT_EQ(map->Release(), 0);
  EXPECT_EQ(probe->Release(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
