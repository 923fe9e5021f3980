/*
 * Converts between 96-DPI layout units and device pixels by multiplying with the stored DPI over
 * 96, or the reverse. The four single-value conversions go through CheckInitialized first, and the
 * rectangle and point forms call them per coordinate, so one ScaleRect before Init raises four
 * message boxes. Each axis uses its own DPI.
 */
#include "ui/toolkit/core/DPI.h"

#include "platform/gdi/Gdi.h"
#include "platform/window/MessageBox.h"
#include "support/MulDiv.h"

namespace UiLib {

namespace {

constexpr char16_t kNotInitializedCaption[] = u"CDPI";
constexpr char16_t kNotInitializedText[] = u"请确保DPI相关函数在Init()之后使用！全局常量中请勿使用DPI相关函数！";

}  // namespace

CDPI& CDPI::GetInstance() {
  static CDPI* instance = new CDPI;
  return *instance;
}

void CDPI::Init() {
  namespace gdi = platform::gdi;
  if (gdi::HDC screen = gdi::GetDC(0)) {
    dpiX_ = SnapToSupportedScale(gdi::GetDeviceCaps(screen, gdi::LOGPIXELSX));
    dpiY_ = SnapToSupportedScale(gdi::GetDeviceCaps(screen, gdi::LOGPIXELSY));
    gdi::ReleaseDC(0, screen);
    scale_ = static_cast<float>(dpiX_) / kBaseDpi;
  }
  initialized_ = true;
}

int CDPI::SnapToSupportedScale(int dpi) {
  const float s = static_cast<float>(dpi) / kBaseDpi;
  // The steps run from largest to smallest, so the first one not above s wins: 168 DPI gives s =
  // 1.75, passes 3.0, 2.5 and 2.0, and returns 1.5 * 96 = 144.
  for (float step : kScaleSteps) {
    if (s == step) return static_cast<int>(s * kBaseDpi);
    if (s > step) return static_cast<int>(step * kBaseDpi);
  }
  // Reached below 96 DPI, zero included, so the stored DPI is at least 96 and unscaling never
  // divides by zero.
  return kBaseDpi;
}

bool CDPI::CheckInitialized() const {
  if (initialized_) return true;
  platform::window::MessageBoxW(0, kNotInitializedText, kNotInitializedCaption, platform::window::MB_ICONERROR);
  return false;
}

int CDPI::ScaleX(int value) const { return CheckInitialized() ? support::MulDiv(value, dpiX_, kBaseDpi) : value; }

int CDPI::ScaleY(int value) const { return CheckInitialized() ? support::MulDiv(value, dpiY_, kBaseDpi) : value; }

int CDPI::UnscaleX(int value) const { return CheckInitialized() ? support::MulDiv(value, kBaseDpi, dpiX_) : value; }

int CDPI::UnscaleY(int value) const { return CheckInitialized() ? support::MulDiv(value, kBaseDpi, dpiY_) : value; }

void CDPI::ScaleRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
  *left = ScaleX(*left);
  *top = ScaleY(*top);
  *right = ScaleX(*right);
  *bottom = ScaleY(*bottom);
}

void CDPI::UnscaleRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
  *left = UnscaleX(*left);
  *top = UnscaleY(*top);
  *right = UnscaleX(*right);
  *bottom = UnscaleY(*bottom);
}

void CDPI::ScalePoint(int32_t* x, int32_t* y) const {
  *x = ScaleX(*x);
  *y = ScaleY(*y);
}

// Assigns over the existing object, so references from GetInstance stay valid.
void CDPI::ResetForTesting() { *this = CDPI(); }

}  // namespace UiLib
