/*
 * Collects bytes from the stream's buffer up to a line feed, the end of the stream or the limit,
 * whichever comes first.
 */
#include "tools/pepper_host/testing/CommandLineReader.h"

namespace pepper_host {

LineRead readCommandLine(std::istream& in, std::string& line, std::size_t limit) {
  using Traits = std::istream::traits_type;
  line.clear();
  // Reading the buffer directly leaves the stream's own eof and fail flags unset, so callers go by
  // the returned value.
  std::streambuf* bytes = in.rdbuf();
  for (;;) {
    const Traits::int_type ch = bytes->sbumpc();
    if (Traits::eq_int_type(ch, Traits::eof())) return line.empty() ? LineRead::end : LineRead::line;
    if (Traits::to_char_type(ch) == '\n') return LineRead::line;
    // With a limit of 8, eight bytes and a line feed are a line; a ninth byte before the line feed
    // is consumed and gives tooLong.
    if (line.size() == limit) {
      line.clear();
      return LineRead::tooLong;
    }
    line.push_back(Traits::to_char_type(ch));
  }
}

}  // namespace pepper_host
