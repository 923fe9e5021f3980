/*
 * Walks a loaded model and writes it as lines of text: the header, the operators with their
 * parameters, the model's inputs, outputs and layouts, the operands, then four tuning tables.
 * DescribeModel owns the string stream, and the helpers either append to it or return a fragment.
 * Floats are written as their bits and blobs as hex, so the text does not depend on decimal
 * rounding. Since the text is meant for comparison line by line, a change of order, spacing or
 * label here changes the format the other side must match.
 */
#include "nn/framework/runtime/testing/ModelPrinter.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "nn/framework/runtime/CustomOperator.h"
#include "support/Hex.h"

namespace drav::testing {

namespace {

// Escapes quotes, backslashes and bytes outside printable ASCII, so a name cannot break its line:
// a newline becomes \x0a. The cast to unsigned matters where char is signed, as a byte of 0x80 or
// more would otherwise be negative and format as eight hex digits.
std::string quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E && b != '"' && b != '\\') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof(escaped), "\\x%02x", b);
      out += escaped;
    }
  }
  return out + "\"";
}

// A blob with no data gives an empty string, whatever its size says, so the encoder is not handed
// a null pointer.
std::string hexOf(const MemBlob& blob) {
  return blob.Data() == nullptr ? std::string() : support::encodeHexLower(blob.Data(), blob.size);
}

// Copies the bits instead of formatting a decimal: 1.0f gives 0x3f800000, and 0.0f and -0.0f stay
// distinct. The buffer of 11 holds the prefix, eight digits and the terminator.
std::string bitsOf(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  char text[11];
  std::snprintf(text, sizeof(text), "0x%08x", bits);
  return text;
}

template <class List>
std::string intsOf(const List& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "," : "") + std::to_string(values[i]);
  return out + "]";
}

std::string layoutOf(const DnnPhyscLayout& layout) {
  return std::to_string(static_cast<uint32_t>(layout.layoutKind)) + "/" +
         std::to_string(static_cast<uint32_t>(layout.deviceKind)) + "/" +
         std::to_string(static_cast<uint32_t>(layout.dataKind));
}

std::string layoutsOf(const std::vector<DnnPhyscLayout>& layouts) {
  std::string out = "[";
  for (size_t i = 0; i < layouts.size(); ++i) out += (i > 0 ? "," : "") + layoutOf(layouts[i]);
  return out + "]";
}

// One "  <label>=<value>" line per field of a record, sub-records prefixed.
struct FieldPrinter {
  std::ostream& out;
  std::string prefix;

  bool line(const char* label, const std::string& value) {
    out << "  " << prefix << label << "=" << value << "\n";
    return true;
  }
  // to_string promotes the small integer types to int, so a uint8_t of 7 prints as 7 and not as a
  // control character.
  bool operator()(const char* label, uint8_t v) { return line(label, std::to_string(v)); }
  bool operator()(const char* label, uint16_t v) { return line(label, std::to_string(v)); }
  bool operator()(const char* label, uint32_t v) { return line(label, std::to_string(v)); }
  bool operator()(const char* label, int32_t v) { return line(label, std::to_string(v)); }
  bool operator()(const char* label, int64_t v) { return line(label, std::to_string(v)); }
  bool operator()(const char* label, float v) { return line(label, bitsOf(v)); }
  template <class Sub>
  bool sub(const char* label, const Sub& record) {
    // The inner printer shares the stream and extends the prefix, so field b inside record a
    // prints as a.b=, and deeper records add further parts.
    FieldPrinter inner{out, prefix + label + "."};
    return Sub::Fields(record, inner);
  }
  bool operator()(const char* label, const ActivationParams& v) { return sub(label, v); }
  bool operator()(const char* label, const Filter1DParams& v) { return sub(label, v); }
  bool operator()(const char* label, const Filter2DParams& v) { return sub(label, v); }
  bool operator()(const char* label, const Filter3DParams& v) { return sub(label, v); }
  template <class Array>
  bool array(const char* label, const Array& a) {
    std::string text = "[";
    // Bounded by the capacity as well as the count, so a count beyond the array does not read past
    // its end.
    for (uint32_t i = 0; i < a.count && i < Array::Capacity; ++i) {
      if (i > 0) text += ",";
      if constexpr (std::is_same_v<std::remove_cv_t<std::remove_reference_t<decltype(a.values[0])>>, float>) {
        text += bitsOf(a.values[i]);
      } else {
        text += std::to_string(a.values[i]);
      }
    }
    return line(label, text + "]");
  }
  bool operator()(const char* label, const DimArray& v) { return array(label, v); }
  bool operator()(const char* label, const PadArray& v) { return array(label, v); }
  bool operator()(const char* label, const CoeffArray& v) { return array(label, v); }
};

// Leaves the line open: DescribeModel ends it at once for read-write operands and appends the data
// first for read-only ones.
void describeOperand(std::ostream& out, const char* tag, size_t i, const std::string& name,
                     const DnnTensorParams& params) {
  const DnnQuantParams& q = params.quant;
  std::vector<int32_t> dims(params.logicShape.mDims, params.logicShape.mDims + params.logicShape.mSize);
  out << tag << " " << i << " name=" << quote(name) << " dataKind=" << static_cast<uint32_t>(params.dataKind)
      << " isQuantized=" << params.isQuantized << " bitDepth=" << q.bitDepth << " fullRange=" << q.fullRange
      << " axis=" << q.axis << " numScaleAndZeroPoints=" << q.numScaleAndZeroPoints << " scales=" << hexOf(q.scales)
      << " zeroPoints=" << hexOf(q.zeroPoints) << " logicShape=" << intsOf(dims);
}

// Prints a node before its children, two spaces deeper per level. A null child still gets a line,
// so the position of the other children stays visible.
void describeTree(std::ostream& out, const TuningParamsTree& tree, int indent) {
  out << std::string(static_cast<size_t>(indent), ' ') << "tree values=" << support::encodeHexLower(tree.values)
      << " children=" << tree.children.size() << "\n";
  for (const auto& child : tree.children) {
    if (child == nullptr) {
      out << std::string(static_cast<size_t>(indent + 2), ' ') << "absent\n";
    } else {
      describeTree(out, *child, indent + 2);
    }
  }
}

void describeTable(std::ostream& out, const char* name, const DnnTuningTable& table) {
  out << "tuning " << name << " keys=" << table.size() << "\n";
  for (const auto& [key, names] : table) {
    // Holds 0x, sixteen digits and the terminator; the key is zero-padded, so the width does not
    // vary.
    char text[19];
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(key));
    out << "  key=" << text << " names=" << names.size() << "\n";
    for (const auto& [entry, tree] : names) {
      out << "    name=" << quote(entry) << "\n";
      // Six spaces put the root two deeper than its name; a name without a tree prints alone.
      if (tree != nullptr) describeTree(out, *tree, 6);
    }
  }
}

}  // namespace

std::string DescribeModel(const DnnModel& model) {
  std::ostringstream out;
  char magic[11];
  std::snprintf(magic, sizeof(magic), "0x%08x", model.magic);
  out << "model magic=" << magic << " version=" << model.version << " metaData=" << quote(model.metaData) << "\n";
  for (size_t i = 0; i < model.operators.size(); ++i) {
    const DnnOperator& op = model.operators[i];
    out << "op " << i << " name=" << quote(op.name) << " kind=" << op.kind << " " << GetOperatorKindName(op.kind)
        << " shapeCalcMode=" << op.shapeCalcMode << "\n";
    out << "  weights=" << intsOf(op.weights) << "\n";
    out << "  inputs=" << intsOf(op.inputs) << "\n";
    out << "  outputs=" << intsOf(op.outputs) << "\n";
    out << "  inLayouts=" << layoutsOf(op.inLayouts) << "\n";
    out << "  outLayouts=" << layoutsOf(op.outLayouts) << "\n";
    out << "  physcLayoutsHash=" << layoutOf(op.physcLayoutsHash) << "\n";
    FieldPrinter fields{out, ""};
    VisitParamsFields(op.kind, op.params, fields);
    // The text comes from the operator itself and is not quoted, so a description with a line
    // break would split this line.
    if (op.customOp != nullptr) {
      std::string desc;
      op.customOp->GetDesc(desc);
      out << "  custom=" << desc << "\n";
    }
  }
  out << "inputs=" << intsOf(model.inputs) << "\n";
  out << "outputs=" << intsOf(model.outputs) << "\n";
  out << "inLayouts=" << layoutsOf(model.inLayouts) << "\n";
  out << "outLayouts=" << layoutsOf(model.outLayouts) << "\n";
  for (size_t i = 0; i < model.readWriteOperands.size(); ++i) {
    const DnnRWOperand& operand = model.readWriteOperands[i];
    describeOperand(out, "rw", i, operand.name, operand.tensorParams);
    out << "\n";
  }
  for (size_t i = 0; i < model.readOnlyOperands.size(); ++i) {
    const DnnROOperand& operand = model.readOnlyOperands[i];
    describeOperand(out, "ro", i, operand.name, operand.tensorParams);
    out << " data=" << hexOf(operand.data) << "\n";
  }
  // An empty table still prints its heading with keys=0.
  describeTable(out, "Cuda", model.tuningTablesForCuda);
  describeTable(out, "Ocl", model.tuningTablesForOcl);
  describeTable(out, "Rci", model.tuningTablesForRci);
  describeTable(out, "Mtl", model.tuningTablesForMtl);
  return out.str();
}

}  // namespace drav::testing
