#include "media/api/RkPresenter.h"

#include "media/core/player/IRkWindowsPresenter.h"

void RkPresenter::Resize() {
  if (m_presenter) m_presenter->Resize();
}

bool RkPresenter::RePaint() { return m_presenter && m_presenter->RePaint(); }
