// The process-wide DPI scaler. The toolkit lays out in 96-DPI units; the
// program calls Init once at start-up, which reads the screen's DPI, snaps it
// down to a supported scale step, and from then on every scaled value goes
// through ScaleX and ScaleY. Scaling before Init is a programming error that
// is shown to the user each time (a message box) and leaves values unscaled.
#pragma once

#include <cstdint>

namespace UiLib {

class CDPI {
 public:
  // The supported scale steps, in the order SnapToSupportedScale walks them.
  static constexpr float kScaleSteps[] = {3.0f, 2.5f, 2.0f, 1.5f, 1.25f, 1.0f};
  static constexpr int kBaseDpi = 96;

  // Created with the defaults on first use, never freed.
  static CDPI& GetInstance();

  // Reads LOGPIXELSX and LOGPIXELSY of the screen DC, snaps each, sets the
  // scale from the horizontal one and marks the scaler initialised (also when
  // there is no screen DC: the 96 defaults then stay).
  void Init();
  // The DPI of the largest step at or below dpi / 96 (96 below every step).
  static int SnapToSupportedScale(int dpi);

  int ScaleX(int value) const;
  int ScaleY(int value) const;
  int UnscaleX(int value) const;
  int UnscaleY(int value) const;
  void ScaleRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
  void UnscaleRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
  void ScalePoint(int32_t* x, int32_t* y) const;

  float GetScale() const { return scale_; }
  int GetDpiX() const { return dpiX_; }
  int GetDpiY() const { return dpiY_; }
  bool IsInitialized() const { return initialized_; }

  // Shows the error box when the scaler is not initialised; answers whether it is.
  bool CheckInitialized() const;

  // Back to the state before Init, for tests.
  void ResetForTesting();

 private:
  CDPI() = default;

  float userScale_ = 1.0f;  // kept at 1.0 in this system
  float scale_ = 1.0f;
  int dpiX_ = kBaseDpi;
  int dpiY_ = kBaseDpi;
  bool initialized_ = false;
};

}  // namespace UiLib
