/*
 * Keeps the attributes of one accessibility record in small vectors of key and value pairs, each
 * searched from the front. The setters hold at most one entry per key, so the first match is the
 * right one. A missing key reads as an empty string, zero, false or an empty list; the Has methods
 * and the bool-returning getters tell that apart from a stored value.
 */
#include "ui/toolkit/manager/AxNodeData.h"

#include <algorithm>

namespace UiLib {
namespace {

template <typename List>
auto findKey(List& list, int key) {
  return std::find_if(list.begin(), list.end(), [key](const auto& entry) { return entry.first == key; });
}

// Removes the entry of the key (the later ones move down) and appends.
template <typename List, typename Value>
void replaceAtEnd(List& list, int key, Value value) {
  auto it = findKey(list, key);
  if (it != list.end()) list.erase(it);
  list.emplace_back(key, std::move(value));
}

}  // namespace

CUIString AxNodeData::GetString(int key) const {
  CUIString out;
  GetString(key, &out);
  return out;
}

bool AxNodeData::GetString(int key, CUIString* out) const {
  auto it = findKey(stringAttributes, key);
  if (it == stringAttributes.end()) return false;
  if (out) *out = it->second;
  return true;
}

// A key already present keeps its place in the list, whereas the setters built on replaceAtEnd
// move it to the back.
void AxNodeData::setString(int key, const char16_t* text) {
  auto it = findKey(stringAttributes, key);
  if (it != stringAttributes.end()) {
    it->second = text;
  } else {
    stringAttributes.emplace_back(key, CUIString(text));
  }
}

bool AxNodeData::HasInt(int key) const { return findKey(intAttributes, key) != intAttributes.end(); }

int AxNodeData::GetInt(int key) const {
  int out = 0;
  GetInt(key, &out);
  return out;
}

bool AxNodeData::GetInt(int key, int* out) const {
  auto it = findKey(intAttributes, key);
  if (it == intAttributes.end()) return false;
  if (out) *out = it->second;
  return true;
}

void AxNodeData::SetInt(int key, int value) { replaceAtEnd(intAttributes, key, value); }

bool AxNodeData::HasFlag(int key) const { return findKey(boolAttributes, key) != boolAttributes.end(); }

bool AxNodeData::GetFlag(int key) const {
  auto it = findKey(boolAttributes, key);
  return it != boolAttributes.end() && it->second;
}

void AxNodeData::SetFlag() { replaceAtEnd(boolAttributes, 1, true); }

bool AxNodeData::HasIntList(int key) const { return findKey(intListAttributes, key) != intListAttributes.end(); }

const std::vector<int>& AxNodeData::GetIntList(int key) const {
  // The shared empty list lets a missing key still yield a reference that outlives the call. A
  // reference to a found list lasts only until intListAttributes changes.
  static const std::vector<int> kEmpty;
  auto it = findKey(intListAttributes, key);
  return it == intListAttributes.end() ? kEmpty : it->second;
}

void AxNodeData::SetIntList(const std::vector<int>& list) { replaceAtEnd(intListAttributes, 1, list); }

}  // namespace UiLib
