// Reads the fields of a program's output line by its form: the line as it is
// printed, with a token where a value stands. A plain scan is all a test
// needs here, and it compiles in a fraction of the time <regex> takes.
//
// Any character stands for itself, "%%" for a percent sign. A token is:
//   %d      one digit
//   %u      digits
//   %i      an integer: an optional minus, then digits
//   %f      a decimal as printed: an optional minus, then digits and points
//   %s      characters other than white space (" \t\n\v\f\r")
//   %.      characters other than a line break ("\n", "\r")
//   %[set]  characters of the set: single characters and ranges "a-z"; a "]"
//           first or a "-" first or last stands for itself; "%[^set]" takes
//           the characters outside the set.
// A run (%u, %s, %. and %[set]) takes one character at least; "*" after the
// percent lets it take none ("%*[ ]": spaces or none) and a number caps it
// ("%3u": one to three digits).
//
// Every token gives one field, its text, in the order of the form. A run
// takes as much as it can, then gives back what the rest of the form needs:
// a form reads a line as the regular expression with the same pieces would
// ("%s:%u" reads "a:b:12" as "a:b" and "12").
//
// A malformed form throws std::invalid_argument.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantel::testing {

// The fields of `line` when all of it follows `form`; nothing otherwise.
std::optional<std::vector<std::string>> fieldsOf(std::string_view line, std::string_view form);

// One place in a text that follows a form.
struct FormMatch {
  size_t at = 0;    // where it starts in the text
  size_t size = 0;  // how many characters it holds
  std::vector<std::string> fields;
};

// The first place at or after `from` in `text` where a part of it follows
// `form`: the leftmost, its runs read as in a whole line.
std::optional<FormMatch> findForm(std::string_view text, std::string_view form, size_t from = 0);

// Every such place, left to right, none overlapping the one before (after a
// place of no characters the next search starts one character on).
std::vector<FormMatch> findEveryForm(std::string_view text, std::string_view form);

}  // namespace vantel::testing
