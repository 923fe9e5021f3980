// The other side of a shared-memory buffer, in a process of its own, driven
// line by line on standard input; one answer line per command.
//
//   mp_shm_peer writer|reader
//   write NAME SIZE BYTE  -> "write RESULT CURRENT_SIZE"      (writer: SIZE bytes of value BYTE;
//                            "write no memory for SIZE bytes" when they cannot be had)
//   read NAME SIZE        -> "read RESULT null" or
//                            "read RESULT view FIRST LAST SAME" (reader: the block's first and
//                            last byte, SAME 1 when all its bytes are equal)
//   picture NAME SIZE FILE -> "picture FORMAT WIDTH HEIGHT PTS ROTATION" or "picture null"
//                            (reader: unpacks the picture block and appends each plane's rows,
//                            at its own tight line size, to FILE)
//   audio NAME SIZE FILE   -> "audio FORMAT RATE CHANNELS LAYOUT SAMPLES PTS LINESIZE" or "audio null"
//                            (reader: reads the audio block and appends plane after plane)
//   quit
// A picture or audio whose FILE cannot be written whole is answered
// "picture|audio cannot write FILE: REASON"; a line of more than 64 KiB,
// "unknown line of more than 65536 bytes".
// A buffer (and a frame reader) is kept per name between commands, as a user of
// the library would.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkSharedMemoryBuffer.h"
#include "support/BoundedLine.h"
#include "support/TextConv.h"

namespace {

// The buffer refuses blocks of 0 bytes or less and of 4 GiB or more.
constexpr int64_t kLargestBlock = (int64_t{1} << 32) - 1;
// A command line is a few words and a path: a longer one is no command.
constexpr size_t kLongestLine = 64 * 1024;

std::string write(RkSharedMemoryBuffer& buffer, int64_t size, int value) {
  const auto answer = [&](int32_t result) {
    return "write " + std::to_string(result) + " " + std::to_string(buffer.CurrentSize());
  };
  // A size the buffer refuses gets its refusal without a block being made:
  // a negative or huge one cannot be allocated.
  if (size <= 0 || size > kLargestBlock) {
    const unsigned char none = 0;
    return answer(buffer.WriteData(&none, size));
  }
  std::vector<unsigned char> block;
  try {
    block.assign(static_cast<size_t>(size), static_cast<unsigned char>(value));
  } catch (const std::bad_alloc&) {
    return "write no memory for " + std::to_string(size) + " bytes";
  }
  return answer(buffer.WriteData(block.data(), size));
}

std::string read(RkSharedMemoryBuffer& buffer, int64_t size) {
  platform::filemapping::MappedView view;
  const int32_t result = buffer.MapForRead(view, size);
  std::string answer = "read " + std::to_string(result);
  if (!view) return answer + " null";
  const auto* bytes = static_cast<const unsigned char*>(view.data());
  bool same = true;
  for (int64_t i = 1; i < size && same; ++i) same = bytes[i] == bytes[0];
  return answer + " view " + std::to_string(bytes[0]) + " " + std::to_string(bytes[size - 1]) + " " +
         (same ? "1" : "0");
}

// Appends the frame's planes to `file`; empty when every byte was written,
// else the system's reason.
std::string appendPlanes(const std::string& file, const RkFrame* frame, bool video) {
  std::FILE* out = std::fopen(file.c_str(), "ab");
  if (!out) return std::strerror(errno);
  bool written = true;
  for (int32_t i = 0; i < frame->planeCount && written; ++i) {
    const int32_t rows = video ? rkmp::rkVideoPlaneRows(frame->format, i, frame->height) : 1;
    const size_t bytes = static_cast<size_t>((video ? frame->linesize[i] : frame->linesize[0])) * rows;
    written = std::fwrite(frame->planes[i], 1, bytes, out) == bytes;
  }
  int error = written ? 0 : errno;
  if (std::fclose(out) != 0 && error == 0) error = errno;
  if (written && error == 0) return {};
  return std::strerror(error != 0 ? error : EIO);
}

// The answer for a frame whose planes could not be written: the caller would
// otherwise read a file that lacks them.
std::string unwritten(const std::string& command, const std::string& file, const std::string& problem) {
  return command + " cannot write " + file + ": " + problem;
}

std::string picture(RkFrameTransferBuffer& reader, int64_t size, const std::string& file) {
  RkFrame* frame = reader.ReadPicture(size);
  if (!frame) return "picture null";
  if (const std::string problem = appendPlanes(file, frame, true); !problem.empty()) {
    rkmp::rkFrameRelease(frame);
    return unwritten("picture", file, problem);
  }
  std::ostringstream answer;
  answer << "picture " << frame->format << " " << frame->width << " " << frame->height << " " << frame->pts << " "
         << frame->rotation;
  rkmp::rkFrameRelease(frame);
  return answer.str();
}

std::string audio(RkFrameTransferBuffer& reader, int64_t size, const std::string& file) {
  RkFrame* frame = reader.ReadAudio(size);
  if (!frame) return "audio null";
  if (const std::string problem = appendPlanes(file, frame, false); !problem.empty()) {
    rkmp::rkFrameRelease(frame);
    return unwritten("audio", file, problem);
  }
  std::ostringstream answer;
  answer << "audio " << frame->format << " " << frame->sampleRate << " " << frame->channels << " "
         << frame->channelLayout << " " << frame->samples << " " << frame->pts << " " << frame->linesize[0];
  rkmp::rkFrameRelease(frame);
  return answer.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::string(argv[1]) != "writer" && std::string(argv[1]) != "reader")) {
    std::fprintf(stderr, "usage: mp_shm_peer writer|reader\n");
    return 2;
  }
  const auto mode =
      std::string(argv[1]) == "writer" ? RkSharedMemoryBuffer::MODE_WRITER : RkSharedMemoryBuffer::MODE_READER;
  std::map<std::string, RkSharedMemoryBuffer> buffers;
  std::map<std::string, RkFrameTransferBuffer> frameReaders;
  std::string line;
  for (;;) {
    const support::LineRead got = support::readBoundedLine(stdin, line, kLongestLine);
    if (got == support::LineRead::kEnd) break;
    if (got == support::LineRead::kTooLong) {
      // Read to its end but never held: the next line is the next command.
      support::skipLine(stdin);
      std::cout << "unknown line of more than " << kLongestLine << " bytes" << std::endl;
      continue;
    }
    std::istringstream words(line);
    std::string command, name;
    int64_t size = 0;
    int value = 0;
    words >> command >> name >> size;
    if (command == "quit") break;
    if (command == "picture" || command == "audio") {
      std::string file;
      words >> file;
      auto& reader =
          frameReaders.try_emplace(name, support::utf8ToUtf16(name), RkSharedMemoryBuffer::MODE_READER).first->second;
      std::cout << (command == "picture" ? picture(reader, size, file) : audio(reader, size, file)) << std::endl;
      continue;
    }
    words >> value;
    auto it = buffers.try_emplace(name, support::utf8ToUtf16(name), mode).first;
    std::string answer;
    if (command == "write")
      answer = write(it->second, size, value);
    else if (command == "read")
      answer = read(it->second, size);
    else
      answer = "unknown " + command;
    std::cout << answer << std::endl;
  }
  return 0;
}
