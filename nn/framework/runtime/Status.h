// What the compilation and execution steps return: empty for success, else
// one or more items, each a 32-bit code with a message, and the call stack
// of the code that built the status. Copies share one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "nn/framework/runtime/RefCounted.h"

namespace drav {

class StatusItem : public RefCounted {
 public:
  explicit StatusItem(uint32_t code) : mCode(code) {}
  uint32_t Code() const { return mCode; }
  std::ostringstream& Stream() { return mStream; }
  std::string Message() const { return mStream.str(); }

 private:
  uint32_t mCode;
  std::ostringstream mStream;
};

class StatusData : public RefCounted {
 public:
  std::vector<RefPtr<StatusItem>> mItems;
  // The builder's stack, one "[  i#] function at file (line)" line per frame.
  std::string mCallStack;
};

class Status {
 public:
  // The empty status: success.
  Status() = default;
  // Empty for code 0; else a failure with one item of that code, recording
  // the call stack from the function that builds it (up to 8 frames).
  explicit Status(uint32_t code);

  bool IsOk() const { return !mData; }
  // The last item's message stream, for the caller to append its text;
  // null when the status is empty.
  std::ostream* Stream() const;

  size_t ItemCount() const { return mData ? mData->mItems.size() : 0; }
  // Item i's code and message (i below ItemCount).
  uint32_t Code(size_t i) const;
  std::string Message(size_t i) const;
  // The recorded stack ("" for the empty status).
  std::string CallStack() const;

 private:
  RefPtr<StatusData> mData;
};

}  // namespace drav
