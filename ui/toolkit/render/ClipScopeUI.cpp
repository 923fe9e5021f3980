/*
 * Saves the DC's clip as a region of its own, narrows the clip, and puts the saved one back on
 * destruction. In between, UseOuterBegin returns to the saved clip and UseOuterEnd narrows it
 * again by the region kept in the scope.
 */
#include "ui/toolkit/render/ClipScopeUI.h"

namespace UiLib {

namespace gdi = platform::gdi;

void CClipScopeUI::savePrevious(gdi::HDC dc) {
  gdi::RECT box{};
  gdi::GetClipBox(dc, &box);
  // GetClipRgn fills an existing region, so one has to be made first.
  previous_ = gdi::CreateRectRgn(box.left, box.top, box.right, box.bottom);
  gdi::GetClipRgn(dc, previous_);  // a DC without a clip keeps the box
}

void CClipScopeUI::Generate(gdi::HDC dc, const gdi::RECT& rect, CClipScopeUI& scope) {
  scope.generated_ = true;
  scope.savePrevious(dc);
  scope.region_ = gdi::CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  gdi::ExtSelectClipRgn(dc, scope.region_, gdi::RGN_AND);
  scope.dc_ = dc;
  scope.rect_ = rect;
}

void CClipScopeUI::GenerateRound(gdi::HDC dc, const gdi::RECT& paint, const gdi::RECT& item, int width, int height,
                                 CClipScopeUI& scope) {
  scope.generated_ = true;
  scope.savePrevious(dc);
  scope.region_ = gdi::CreateRectRgn(paint.left, paint.top, paint.right, paint.bottom);
  gdi::HRGN round = gdi::CreateRoundRectRgn(item.left, item.top, item.right + 1, item.bottom + 1, width, height);
  gdi::CombineRgn(scope.region_, scope.region_, round, gdi::RGN_AND);
  gdi::ExtSelectClipRgn(dc, round, gdi::RGN_AND);
  // Selecting a clip copies the region, so this one can go at once.
  gdi::DeleteObject(round);
  scope.dc_ = dc;
  scope.rect_ = paint;
}

void CClipScopeUI::UseOuterBegin(gdi::HDC dc, CClipScopeUI& scope) { gdi::SelectClipRgn(dc, scope.previous_); }

void CClipScopeUI::UseOuterEnd(gdi::HDC dc, CClipScopeUI& scope) {
  gdi::ExtSelectClipRgn(dc, scope.region_, gdi::RGN_AND);
}

CClipScopeUI::~CClipScopeUI() {
  // A scope that was never generated holds no DC or regions to restore.
  if (!generated_) return;
  gdi::SelectClipRgn(dc_, previous_);
  gdi::DeleteObject(region_);
  gdi::DeleteObject(previous_);
}

}  // namespace UiLib
