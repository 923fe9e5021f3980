#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {
namespace {

CUITheme* g_currentTheme = nullptr;  // the UI thread's, as all toolkit state

}  // namespace

uint32_t CUITheme::GetColorValue(const char16_t* name) const { return parent_ ? parent_->GetColorValue(name) : 0; }

bool CUITheme::ApplyStyle(const char16_t* name, IStyleTarget* target) const {
  return parent_ ? parent_->ApplyStyle(name, target) : false;
}

CUITheme* CUITheme::GetCurrentTheme() { return g_currentTheme; }

void CUITheme::SetCurrentTheme(CUITheme* theme) { g_currentTheme = theme; }

}  // namespace UiLib
