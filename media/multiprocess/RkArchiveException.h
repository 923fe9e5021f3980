// Failures of the portable binary archives. RkArchiveException stands for the
// archive framework's own exception (its texts: "input stream error", "invalid
// signature", "unsupported version", "output stream error");
// RkPortableBinaryDeserializeException is the input archive's own, for an
// integer wider than the value it is read into.
#pragma once

#include <stdexcept>

class RkArchiveException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RkPortableBinaryDeserializeException : public RkArchiveException {
 public:
  RkPortableBinaryDeserializeException() : RkArchiveException("integer cannot be represented") {}
};

// A sequence longer than its reader allows (each reader names the most its
// values can sensibly hold), so a message that could be read is still refused.
class RkArchiveSequenceTooLong : public RkArchiveException {
 public:
  RkArchiveSequenceTooLong() : RkArchiveException("sequence too long") {}
};
