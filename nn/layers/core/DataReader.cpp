/*
 * Reads parameter and weight data from a stdio stream, over base defaults that deliver nothing, so
 * a reader overrides just what it supports; the stdio one leaves borrow_bytes at 0, which sends
 * callers to read_bytes.
 */
#include "nn/layers/core/DataReader.h"

#include <sys/stat.h>

namespace vorn {

DataReader::~DataReader() = default;

int DataReader::scan_value(const char*, void*) const { return 0; }

size_t DataReader::read_bytes(void*, size_t) const { return 0; }

size_t DataReader::borrow_bytes(size_t, const void**) const { return 0; }

size_t DataReader::bytes_left() const { return kUnknownBytesLeft; }

DataReaderFromStdio::DataReaderFromStdio(FILE* file) : file_(file) {}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int DataReaderFromStdio::scan_value(const char* format, void* out) const { return fscanf(file_, format, out); }
#pragma GCC diagnostic pop

size_t DataReaderFromStdio::read_bytes(void* buffer, size_t size) const { return fread(buffer, 1, size, file_); }

size_t DataReaderFromStdio::bytes_left() const {
  struct stat st;
  if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return kUnknownBytesLeft;
  // ftell counts what the stream has handed out, not what it has buffered.
  const long position = ftell(file_);
  if (position < 0) return kUnknownBytesLeft;
  // A position past the end gives 0, where the subtraction would wrap to a huge size_t: size 100
  // leaves 60 at position 40 and 0 at 120.
  return st.st_size > position ? static_cast<size_t>(st.st_size - position) : 0;
}

}  // namespace vorn
