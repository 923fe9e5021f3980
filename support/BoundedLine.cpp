#include "support/BoundedLine.h"

namespace support {

LineRead readBoundedLine(std::FILE* in, std::string& line, std::size_t limit) {
  line.clear();
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF) return line.empty() ? LineRead::kEnd : LineRead::kUnended;
    if (c == '\n') return LineRead::kLine;
    if (line.size() == limit) {
      // What was read is no line the caller takes: let it go rather than keep it.
      std::string().swap(line);
      return LineRead::kTooLong;
    }
    line.push_back(static_cast<char>(c));
  }
}

void skipLine(std::FILE* in) {
  for (int c = std::getc(in); c != EOF && c != '\n'; c = std::getc(in)) {
  }
}

}  // namespace support
