// The player child's command line: built as one text the way the host
// program expects it, and split into the argument vector that posix_spawn
// takes by the rules a Windows program applies to its own command line, so
// that the child sees the same arguments on either system.
#pragma once

#include <string>
#include <vector>

struct RkLaunchTexts {
  std::u16string product;
  std::u16string version;
  std::u16string logDir;
  std::u16string logZip;
};

// "\"PROGRAM\" \"-product=P\" \"-version=V\" \"-log_dir=D\" \"-log_zip=Z\"
// -log_max_size=10485760 -log_max_count=100". Nothing is escaped.
std::u16string BuildCommandLine(const std::u16string& program, const RkLaunchTexts& texts);

// The arguments of `commandLine` (UTF-8). The first is the program: the text
// up to the next double quote when it starts with one, else up to the first
// blank. Later ones are separated by blanks; a double quote toggles quoting
// (blanks then stay in the argument), "" inside quotes is one double quote,
// and backslashes are literal unless they precede a double quote: 2n of them
// become n and the quote acts as above, 2n+1 become n and a literal quote.
std::vector<std::string> SplitCommandLine(const std::u16string& commandLine);
