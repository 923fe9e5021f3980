// What the messenger stand-in does with the child, written as tokens on its
// command line or one line of them at a time on its standard input:
//
//   @NAME[=RESULT] ARG...   call operation NAME with the typed arguments and
//                           print the reply decoded as RESULT: void (default),
//                           string, int, uint, int64, bool, float, double,
//                           qrscan, raw (the value's bytes in hex)
//   #raw:HEX                send these request bytes as they are
//   #sleep:MS               pause
//   #wait_exit              wait for the child to end and print its status
//   #truncate:BYTES         cut (or grow) the frame window's mapping to BYTES,
//                           as a messenger may while a film plays
//   #await:TEXT             wait until a host call received so far, as printed
//                           after "received ", holds TEXT (the host sends its
//                           notices without waiting: the script ends after them)
//
// Arguments: s:TEXT narrow string, w:TEXT wide string (TEXT may hold %XX
// escapes, e.g. %20 for a space), S:N narrow string of N letters, i:N int,
// u:N unsigned int, l:N 64-bit int, b:0|1 bool, f:X float, d:X double,
// h:N window handle, z:WxH size pair, y:HEX byte vector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace messenger {

struct Step {
  enum Kind { Call, Raw, Sleep, WaitExit, Await, Truncate } kind = Call;
  std::string name;  // Call; Await: the text
  std::string result = "void";
  std::string request;     // Call and Raw: the request bytes
  int ms = 0;              // Sleep
  uint64_t bytes = 0;      // Truncate
};

// Parses tokens into steps; on a bad token returns nullopt with `error` set.
std::optional<std::vector<Step>> parseSteps(const std::vector<std::string>& tokens, std::string& error);

// Splits a line on blanks.
std::vector<std::string> splitLine(const std::string& line);

// "errCode=0 errMsg=\"\" value=..." for reply text `text` of a call whose
// value has type `result`.
std::string describeReply(const std::string& text, const std::string& result);

// A string as the messenger prints it: quoted with escapes, or for long ones
// the start, the length and the FNV-1a hash of all bytes.
std::string printable(const std::string& s);
uint32_t fnv1a(const std::string& s);

}  // namespace messenger
