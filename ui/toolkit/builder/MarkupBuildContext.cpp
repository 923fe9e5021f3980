/*
 * Links each markup file to the one it is built inside, handing a single budget down the chain,
 * and walks that chain outwards to detect cycles.
 */
#include "ui/toolkit/builder/MarkupBuildContext.h"

#include <utility>

namespace UiLib {

MarkupBuildContext::MarkupBuildContext(const char16_t* file, std::shared_ptr<const MarkupBuildContext> outer,
                                       std::shared_ptr<Budget> budget)
    : file_(file ? file : u""),
      depth_(outer ? outer->depth_ + 1 : 0),
      outer_(std::move(outer)),
      budget_(std::move(budget)) {}

std::shared_ptr<const MarkupBuildContext> MarkupBuildContext::Start(const char16_t* file) {
  return std::shared_ptr<const MarkupBuildContext>(new MarkupBuildContext(file, nullptr, std::make_shared<Budget>()));
}

std::shared_ptr<const MarkupBuildContext> MarkupBuildContext::Enter(std::shared_ptr<const MarkupBuildContext> outer,
                                                                    const char16_t* file) {
  if (!outer) return Start(file);
  // Copied before the call, because moving `outer` into one argument could empty it before another
  // reads it.
  std::shared_ptr<Budget> budget = outer->budget_;
  return std::shared_ptr<const MarkupBuildContext>(new MarkupBuildContext(file, std::move(outer), std::move(budget)));
}

bool MarkupBuildContext::IsBuilding(const char16_t* file) const {
  if (!file) return false;
  // With a.xml at depth 0 and b.xml at depth 1, asking b.xml's context about a.xml finds it on the
  // second step.
  for (const MarkupBuildContext* at = this; at; at = at->outer_.get())
    if (at->file_ == file) return true;
  return false;
}

}  // namespace UiLib
