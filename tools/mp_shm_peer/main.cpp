// The other side of a shared-memory buffer, in a process of its own, driven
// line by line on standard input; one answer line per command.
//
//   mp_shm_peer writer|reader
//   write NAME SIZE BYTE  -> "write RESULT CURRENT_SIZE"      (writer: SIZE bytes of value BYTE)
//   read NAME SIZE        -> "read RESULT null" or
//                            "read RESULT view FIRST LAST SAME" (reader: the block's first and
//                            last byte, SAME 1 when all its bytes are equal)
//   quit
// A buffer is kept per name between commands, as a user of the library would.
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/multiprocess/RkSharedMemoryBuffer.h"
#include "support/TextConv.h"

namespace {

std::string write(RkSharedMemoryBuffer& buffer, int64_t size, int value) {
  std::vector<unsigned char> block(static_cast<size_t>(size), static_cast<unsigned char>(value));
  const int32_t result = buffer.WriteData(block.data(), size);
  return "write " + std::to_string(result) + " " + std::to_string(buffer.CurrentSize());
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::string(argv[1]) != "writer" && std::string(argv[1]) != "reader")) {
    std::fprintf(stderr, "usage: mp_shm_peer writer|reader\n");
    return 2;
  }
  const auto mode =
      std::string(argv[1]) == "writer" ? RkSharedMemoryBuffer::MODE_WRITER : RkSharedMemoryBuffer::MODE_READER;
  std::map<std::string, RkSharedMemoryBuffer> buffers;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, name;
    int64_t size = 0;
    int value = 0;
    words >> command >> name >> size >> value;
    if (command == "quit") break;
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
