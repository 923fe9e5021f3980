/*
 * Builds failure records: the constructor turns a non-zero code into one item plus a captured call
 * stack, and the accessors read that shared record, treating a missing record as success.
 */
#include "nn/framework/runtime/Status.h"

#include "nn/framework/runtime/CallStack.h"
#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {

constexpr int32_t kStatusStackFrames = 8;

// Appends to the record that `user` points at, so whoever passes this callback must pass a
// StatusData with it.
bool appendFrameLine(void*, const char*, const char* text, void* user) {
  std::string& stack = static_cast<StatusData*>(user)->mCallStack;
  stack += text;
  stack += '\n';
  return true;
}

}  // namespace

// Not inlined, so that the frame below it is the status's builder.
__attribute__((noinline)) Status::Status(uint32_t code) {
  if (code == 0) return;
  if (!mData) mData = RefPtr<StatusData>(new StatusData());
  RefPtr<StatusItem> item(new StatusItem(code));
  DRAV_CHECK(item);
  DRAV_CHECK(mData);
  mData->mItems.push_back(item);
  CaptureCallStack(1, kStatusStackFrames, appendFrameLine, mData.get());
}

std::ostream* Status::Stream() const {
  if (!mData || mData->mItems.empty()) return nullptr;
  return &mData->mItems.back()->Stream();
}

uint32_t Status::Code(size_t i) const {
  DRAV_CHECK(i < ItemCount());
  return mData->mItems[i]->Code();
}

std::string Status::Message(size_t i) const {
  // An empty status has an ItemCount of 0, so no index passes this check.
  DRAV_CHECK(i < ItemCount());
  return mData->mItems[i]->Message();
}

std::string Status::CallStack() const { return mData ? mData->mCallStack : std::string(); }

}  // namespace drav
