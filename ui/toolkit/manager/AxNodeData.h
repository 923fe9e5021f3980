// How a control describes itself to the accessibility tree: a role, state
// bits and keyed attributes. Providers never keep one: each query asks the
// control afresh for a new record.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/toolkit/core/UIString.h"

namespace UiLib {

// Role numbers the toolkit's controls use.
enum AxRole : int {
  kAxRoleButton = 4,
  kAxRoleCheckButton = 9,
  kAxRoleClient = 10,
  kAxRoleList = 28,
  kAxRoleListItem = 32,
  kAxRolePane = 43,
  kAxRoleStaticText = 55,
  kAxRolePageTab = 57,
  kAxRolePageTabList = 58,
  kAxRoleTextField = 61,
};

// State bit numbers (bit n is 1 << n).
enum AxState : int {
  kAxStateEditable = 1,
  kAxStateFocusable = 2,
  kAxStateFocused = 3,
  kAxStateInvisible = 4,
  kAxStateMultiLine = 5,
  kAxStatePressed = 6,
  kAxStateSelected = 7,
  kAxStateChecked = 8,
  // A password field: providers hand out neither its value nor its text.
  kAxStateProtected = 9,
};

// Attribute keys.
enum AxStringKey : int { kAxName = 1, kAxValue = 2, kAxDescription = 3 };
enum AxIntKey : int {
  kAxSelectedChild = 1,
  kAxSelectionStart = 2,
  kAxSelectionEnd = 3,
  kAxCaret = 4,
  kAxScrollXMin = 5,
  kAxScrollXMax = 6,
  kAxScrollX = 7,
  kAxScrollYMin = 8,
  kAxScrollYMax = 9,
  kAxScrollY = 10,
};

class AxNodeData {
 public:
  AxNodeData() = default;
  AxNodeData(const AxNodeData&) = default;
  AxNodeData& operator=(const AxNodeData&) = default;
  virtual ~AxNodeData() = default;

  int role = 0;
  uint32_t state = 0;
  std::vector<std::pair<int, CUIString>> stringAttributes;
  std::vector<std::pair<int, int>> intAttributes;
  std::vector<std::pair<int, bool>> boolAttributes;
  std::vector<std::pair<int, std::vector<int>>> intListAttributes;

  void SetStateBit(int n) { state |= 1u << (static_cast<unsigned>(n) % 32); }
  bool HasStateBit(int n) const { return (state & (1u << (static_cast<unsigned>(n) % 32))) != 0; }

  CUIString GetString(int key) const;
  bool GetString(int key, CUIString* out) const;
  void SetName(const char16_t* text) { setString(kAxName, text); }
  void SetValue(const char16_t* text) { setString(kAxValue, text); }

  bool HasInt(int key) const;
  int GetInt(int key) const;
  bool GetInt(int key, int* out) const;
  void SetInt(int key, int value);

  bool HasFlag(int key) const;
  bool GetFlag(int key) const;
  // Bool key 1 (the text model) becomes true.
  void SetFlag();

  bool HasIntList(int key) const;
  const std::vector<int>& GetIntList(int key) const;
  // Int-list key 1 (the line starts).
  void SetIntList(const std::vector<int>& list);

 private:
  void setString(int key, const char16_t* text);
};

// What a control is asked to do; the value text is empty unless an action
// carries one.
struct AxActionData {
  int action = 0;
  int x = 0;
  int y = 0;
  CUIString value;
};

}  // namespace UiLib
