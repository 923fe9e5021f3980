// A message filter that hands the parent window's messages to a callable of
// the attached window.
#pragma once

#include <functional>
#include <utility>

#include "ui/toolkit/manager/NotifyUI.h"

namespace pagrin {

class ParentMessageFilter : public UiLib::IMessageFilterUI {
 public:
  using Handler = std::function<UiLib::LRESULT(UiLib::UINT, UiLib::WPARAM, UiLib::LPARAM, bool&)>;
  explicit ParentMessageFilter(Handler handler) : handler_(std::move(handler)) {}
  virtual ~ParentMessageFilter() = default;

  UiLib::LRESULT MessageHandler(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                bool& handled) override {
    return handler_ ? handler_(message, wParam, lParam, handled) : 0;
  }

 private:
  Handler handler_;
};

}  // namespace pagrin
