// The range the progress bar stores back when it paints, and the slider's
// thumb and point-to-value rules at the ends of its track.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/testing/TestEnvironment.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/controls/SliderUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

std::vector<int> sides(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class ProgressSlider : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
  }
  // The control floating at (0, 0, 100, 40) of a 200 x 100 window.
  void open(CControlUI* control) {
    auto* root = new CContainerUI;
    control->SetFloat(true);
    control->SetFixedXY(0, 0);
    control->SetFixedWidth(100);
    control->SetFixedHeight(40);
    root->Add(control);
    host_ = std::make_unique<ManagerHost>(ManagerHost::Options{
        .rect = {100, 100, 300, 200}, .onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    pump();
  }
  std::unique_ptr<ManagerHost> host_;
};

TEST_F(ProgressSlider, PaintingStoresTheRangeInOrder) {
  struct Case {
    int min, max, value;
    int paintedMax, paintedValue;
  };
  const Case cases[] = {
      {5, 5, 5, 6, 5},
      {0, 100, 150, 100, 100},
      {10, 3, 0, 11, 10},
      {0, 100, -7, 100, 0},
      {0x7FFFFFFF, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0x7FFFFFFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto* progress = new CProgressUI;
    progress->SetMinValue(c.min);
    progress->SetMaxValue(c.max);
    progress->SetValue(c.value);
    EXPECT_EQ(progress->GetValue(), c.value);  // stored as given until painted
    open(progress);
    EXPECT_EQ(progress->GetMaxValue(), c.paintedMax);
    EXPECT_EQ(progress->GetValue(), c.paintedValue);
    host_.reset();
  }
}

TEST_F(ProgressSlider, ThumbAndValueAtTheEndsOfTheTrack) {
  auto* slider = new CSliderUI;
  slider->SetThumbSize(10, 10);
  open(slider);
  EXPECT_EQ(sides(slider->GetThumbRect()), (std::vector<int>{0, 15, 10, 25}));
  slider->SetValue(100);
  EXPECT_EQ(sides(slider->GetThumbRect()), (std::vector<int>{90, 15, 100, 25}));
  slider->SetValue(1000);  // outside until painted: the thumb stays at the end
  EXPECT_EQ(sides(slider->GetThumbRect()), (std::vector<int>{90, 15, 100, 25}));
  EXPECT_EQ(slider->ValueAt({95, 0}), 100);
  EXPECT_EQ(slider->ValueAt({5, 0}), 0);
  EXPECT_EQ(slider->ValueAt({50, 0}), 50);
  slider->SetHorizontal(false);
  EXPECT_EQ(slider->ValueAt({0, 35}), 0);
  EXPECT_EQ(slider->ValueAt({0, 5}), 100);
  // A thumb as wide as the control leaves no track: the ends answer, and
  // nothing divides by the track's width.
  slider->SetHorizontal(true);
  slider->SetThumbSize(100, 10);
  EXPECT_EQ(slider->ValueAt({50, 0}), 100);
  EXPECT_EQ(slider->ValueAt({49, 0}), 0);
  slider->SetMinValue(9);
  slider->SetMaxValue(9);
  slider->SetThumbSize(10, 10);
  EXPECT_EQ(slider->ValueAt({95, 0}), 10);
  slider->SetEnabled(false);
  EXPECT_EQ(slider->GetControlFlags(), 0u);
  EXPECT_EQ(slider->GetButtonState(), 0u);
}

}  // namespace
}  // namespace UiLib::testing
