// Keeps secrets out of log lines: stream URLs carry their access tokens and
// signatures in the query string, so every URL's query is written as "?…".
#pragma once

#include <string>
#include <string_view>

namespace liveplayer {

// Each URL ("scheme://..." up to a quote, a blank, a control character or the
// end) keeps what stands before its first "?"; the rest of it becomes "?…".
// Text without URLs comes back unchanged; configurations in JSON keep their
// form, since the cut stops at the closing quote.
std::string redactUrlQueries(std::string_view text);

}  // namespace liveplayer
