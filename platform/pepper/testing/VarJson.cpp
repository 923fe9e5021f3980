/*
 * Converts in both directions between JsonCpp values and VarTree, whose type field tells which of
 * its other fields holds the value. Objects and dictionaries recurse, one level per call, and the
 * result is built on the way back up. An array at whatever depth ends the whole conversion from
 * JSON.
 */
#include "platform/pepper/testing/VarJson.h"

#include <limits>

namespace platform::pepper::testing {

std::optional<VarTree> varFromJson(const Json::Value& value, std::string& error) {
  VarTree tree;
  switch (value.type()) {
    case Json::nullValue: tree.type = PP_VARTYPE_NULL; break;
    case Json::booleanValue:
      tree.type = PP_VARTYPE_BOOL;
      tree.boolValue = value.asBool();
      break;
    case Json::intValue:
    case Json::uintValue:
      // Decided by value, not by signedness: 2147483647 is stored as int32, 2147483648 as the
      // double 2147483648.0. Integers beyond 2^53 may be rounded.
      if (value.isInt()) {
        tree.type = PP_VARTYPE_INT32;
        tree.intValue = value.asInt();
      } else {
        tree.type = PP_VARTYPE_DOUBLE;
        tree.doubleValue = value.asDouble();
      }
      break;
    case Json::realValue:
      tree.type = PP_VARTYPE_DOUBLE;
      tree.doubleValue = value.asDouble();
      break;
    case Json::stringValue:
      tree.type = PP_VARTYPE_STRING;
      tree.text = value.asString();
      break;
    case Json::objectValue:
      tree.type = PP_VARTYPE_DICTIONARY;
      for (const std::string& key : value.getMemberNames()) {
        auto child = varFromJson(value[key], error);
        // The nested call has already set the error; the half-built tree is dropped.
        if (!child) return std::nullopt;
        tree.entries.emplace_back(key, std::move(*child));
      }
      break;
    case Json::arrayValue: error = "arrays have no page value here"; return std::nullopt;
  }
  return tree;
}

Json::Value jsonFromVar(const VarTree& tree) {
  switch (tree.type) {
    case PP_VARTYPE_NULL: return Json::Value();
    case PP_VARTYPE_BOOL: return Json::Value(tree.boolValue);
    case PP_VARTYPE_INT32: return Json::Value(tree.intValue);
    case PP_VARTYPE_DOUBLE: return Json::Value(tree.doubleValue);
    case PP_VARTYPE_STRING: return Json::Value(tree.text);
    case PP_VARTYPE_DICTIONARY: {
      Json::Value object(Json::objectValue);
      for (const auto& [key, child] : tree.entries) object[key] = jsonFromVar(child);
      return object;
    }
    // Reached by undefined and by types without a case above; the marker object keeps them apart
    // from null, which has its own JSON form.
    default: {
      Json::Value undefined(Json::objectValue);
      undefined["$undefined"] = true;
      return undefined;
    }
  }
}

}  // namespace platform::pepper::testing
