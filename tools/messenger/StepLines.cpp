#include "tools/messenger/StepLines.h"

namespace messenger {

bool readStepLine(std::istream& in, std::string& line, bool& tooLong, std::size_t limit) {
  line.clear();
  tooLong = false;
  std::streambuf* input = in.rdbuf();
  for (;;) {
    const int c = input->sbumpc();
    if (c == std::char_traits<char>::eof()) return !line.empty() || tooLong;
    if (c == '\n') return true;
    if (tooLong) continue;
    if (line.size() == limit) {
      // What was read is no step: let it go rather than keep it.
      tooLong = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace messenger
