// Where a markup file is being built: the files it sits inside, out to the
// one its build started with, and the budget all of them share. A child
// layout, a composition box or a window fragment builds its own file, often
// after the builder that made it has returned, so it keeps the context of the
// file it was written in: its content is then built one level further in,
// within the same budget, and a file already on the way there is seen as the
// cycle it is.
#pragma once

#include <cstddef>
#include <memory>

#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class MarkupBuildContext {
 public:
  // Shared by a build, its includes and the child layouts, composition boxes
  // and fragments it makes, however late they build.
  struct Budget {
    int controls = 0;  // made so far, include passes, nested builds and resources registered counted
    bool reported = false;
    bool depthReported = false;
    bool cycleReported = false;
    size_t markupBytes = 0;  // read to be parsed, a file as often as it was; saturates at the limit
    bool markupReported = false;
  };

  MarkupBuildContext(const MarkupBuildContext&) = delete;
  MarkupBuildContext& operator=(const MarkupBuildContext&) = delete;

  // The first file of a build, with a budget of its own (an empty name for
  // markup that comes from memory).
  static std::shared_ptr<const MarkupBuildContext> Start(const char16_t* file);
  // `file` built inside the file of `outer`: one level deeper, the same budget.
  static std::shared_ptr<const MarkupBuildContext> Enter(std::shared_ptr<const MarkupBuildContext> outer,
                                                         const char16_t* file);

  const CUIString& GetFile() const { return file_; }
  // 0 for the first file of a build.
  int GetDepth() const { return depth_; }
  // The file this one is built inside; null for the first.
  const MarkupBuildContext* GetOuter() const { return outer_.get(); }
  // Whether `file` is this file or one it is built inside, by its name as
  // written. A cycle under two spellings of a name repeats a spelling within
  // one more round, since each file names the next the same way every time.
  bool IsBuilding(const char16_t* file) const;
  Budget& GetBudget() const { return *budget_; }

 private:
  MarkupBuildContext(const char16_t* file, std::shared_ptr<const MarkupBuildContext> outer,
                     std::shared_ptr<Budget> budget);

  CUIString file_;
  int depth_ = 0;
  std::shared_ptr<const MarkupBuildContext> outer_;
  std::shared_ptr<Budget> budget_;
};

}  // namespace UiLib
