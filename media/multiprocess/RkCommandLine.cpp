/*
 * Joins the launch texts into one UTF-16 command line and cuts such a line back into UTF-8
 * arguments. The splitter is a single forward scan: the program is taken first under its own
 * simpler rule, then each pass of the outer loop skips blanks and collects one argument.
 * Conversion to UTF-8 comes last, so the scan itself works on UTF-16 units.
 */
#include "media/multiprocess/RkCommandLine.h"

#include "support/TextConv.h"

namespace {

constexpr char16_t kLogMaxSize[] = u" -log_max_size=10485760";
constexpr char16_t kLogMaxCount[] = u" -log_max_count=100";

void appendQuotedSwitch(std::u16string& line, const char16_t* name, const std::u16string& value) {
  line += u" \"-";
  line += name;
  line += u'=';
  line += value;
  line += u'"';
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::u16string BuildCommandLine(const std::u16string& program, const RkLaunchTexts& texts) {
  std::u16string line = u"\"" + program + u"\"";
  appendQuotedSwitch(line, u"product", texts.product);
  appendQuotedSwitch(line, u"version", texts.version);
  appendQuotedSwitch(line, u"log_dir", texts.logDir);
  appendQuotedSwitch(line, u"log_zip", texts.logZip);
  line += kLogMaxSize;
  line += kLogMaxCount;
  return line;
}

std::vector<std::string> SplitCommandLine(const std::u16string& commandLine) {
  std::vector<std::u16string> arguments;
  size_t at = 0;
  const size_t end = commandLine.size();
  // The program: no escapes, quotes only delimit.
  std::u16string program;
  if (at < end && commandLine[at] == u'"') {
    ++at;
    while (at < end && commandLine[at] != u'"') program += commandLine[at++];
    if (at < end) ++at;
  } else {
    while (at < end && !isBlank(commandLine[at])) program += commandLine[at++];
  }
  // Pushed even when empty, so the result has at least one element.
  arguments.push_back(program);
  while (true) {
    while (at < end && isBlank(commandLine[at])) ++at;
    // Blanks at the end of the line add no empty argument, while a quoted "" does.
    if (at >= end) break;
    std::u16string argument;
    bool quoted = false;
    while (at < end && (quoted || !isBlank(commandLine[at]))) {
      const char16_t c = commandLine[at];
      if (c == u'\\') {
        size_t slashes = 0;
        while (at < end && commandLine[at] == u'\\') {
          ++slashes;
          ++at;
        }
        if (at < end && commandLine[at] == u'"') {
          argument.append(slashes / 2, u'\\');
          // Three backslashes and a quote give one backslash and a literal quote. After an even
          // number the quote is not consumed here, so the next pass treats it as a delimiter.
          if (slashes % 2 == 1) {
            argument += u'"';
            ++at;
          }
        } else {
          argument.append(slashes, u'\\');
        }
      } else if (c == u'"') {
        // Quoting stays on after the doubled quote, so "a""b c" is the single argument a"b c.
        if (quoted && at + 1 < end && commandLine[at + 1] == u'"') {
          argument += u'"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
      } else {
        argument += c;
        ++at;
      }
    }
    arguments.push_back(argument);
  }
  std::vector<std::string> result;
  result.reserve(arguments.size());
  for (const std::u16string& argument : arguments) result.push_back(support::utf16ToUtf8(argument));
  return result;
}
