#include "nn/framework/runtime/InputStream.h"

#include <sys/stat.h>

#include <limits>

#include "nn/framework/runtime/Check.h"

namespace drav {

bool SequentialInputFile::Open(const char* path) {
  if (path == nullptr) return false;
  Close();
  // A folder opens as a stream too, with a size the system makes up for it:
  // it is no model file.
  struct stat status {};
  if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) return false;
  mFile.open(path, std::ios::in | std::ios::binary);
  if (!mFile.is_open()) return false;
  mFile.seekg(0, std::ios::end);
  const std::streamoff end = mFile.tellg();
  mFileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
  mFile.seekg(0, std::ios::beg);
  mFile.clear();
  return true;
}

void SequentialInputFile::Close() {
  if (mFile.is_open()) mFile.close();
  mFile.clear();
  mFileSize = 0;
}

bool SequentialInputFile::IsOpen() const { return mFile.is_open(); }

bool SequentialInputFile::Read(void* buffer, size_t count, size_t& read) {
  read = 0;
  if (!mFile.is_open()) return false;
  if (count > static_cast<size_t>(std::numeric_limits<std::streamsize>::max())) return false;
  mFile.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
  if (!mFile.fail() && !mFile.bad()) {
    read = count;
    return true;
  }
  const std::streamsize gcnt = mFile.gcount();
  DRAV_CHECK(gcnt >= 0);
  read = static_cast<size_t>(gcnt);
  return false;
}

bool SequentialInputFile::Seek(int64_t offset, bool fromCurrent) {
  if (!mFile.is_open()) return false;
  // A read that reached the end leaves the stream failed; a seek back into
  // the file must still work.
  mFile.clear();
  mFile.seekg(static_cast<std::streamoff>(offset), fromCurrent ? std::ios::cur : std::ios::beg);
  if (!mFile.fail()) return true;
  mFile.clear();
  mFile.seekg(0, offset < 0 ? std::ios::beg : std::ios::end);
  return false;
}

bool SequentialInputFile::IsEof() const { return !mFile.is_open() || mFile.eof(); }

uint64_t SequentialInputFile::BytesLeft() {
  if (!mFile.is_open()) return 0;
  // tellg answers only for a good stream; a failed read stopped at the end.
  if (mFile.fail()) return 0;
  const std::streamoff position = mFile.tellg();
  if (position < 0 || static_cast<uint64_t>(position) >= mFileSize) return 0;
  return mFileSize - static_cast<uint64_t>(position);
}

}  // namespace drav
