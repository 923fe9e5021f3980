// The process log front end: how a host program writes its log. It opens
// the base library's appender for the process (Zstandard blocks, encrypted
// with the server public key) and formats every line with a header of local
// time, thread id, level and tag.
#pragma once

#include <cstdint>
#include <string>

#include "base/processlog/LogArg.h"

// Opens the log in `directory` with the file-name `prefix`. An empty prefix
// means "player"; an empty directory means the default log folder,
// $XDG_DATA_HOME (or ~/.local/share) + "/Hollund/Vantel/log/player".
// Called once, before anything is logged.
//
// The prefix becomes part of file names: one holding '/', '\', NUL or
// beginning with '.' is refused with one line on standard error, and "player"
// is used. False when no log file can be created in the folder (missing and
// not creatable, not a folder, not writable, path too long): nothing will be
// logged, and the reason is in `problem` when given, else on standard error.
bool openProcessLog(const std::string& prefix, const std::string& directory, std::string* problem = nullptr);

// Formats and writes one line. Levels: 0 verbose, 1 debug, 2 information,
// 3 warning, 4 error. Lines of level 4 or above, and every 20th line, wake
// the log's flush thread. Unused trailing arguments are of kind kNone.
void writeProcessLog(int level, const char* file, int line, const char* function, const char* tag,
                     const char* format, LogArg a1 = LogArg(), LogArg a2 = LogArg(), LogArg a3 = LogArg(),
                     LogArg a4 = LogArg(), LogArg a5 = LogArg(), LogArg a6 = LogArg());

// Writes the closing line, flushes the last block and clears the cache file.
// For a process that ends without running its exit handlers (_exit).
void closeProcessLog();

// The server public key the log is opened with: $VANTEL_HLOG_PUBKEY when it
// holds 128 hexadecimal characters, else the key built in with the CMake
// setting VANTEL_HLOG_DEFAULT_PUBKEY (empty: blocks are not encrypted).
std::string processLogPublicKey();

// The directory openProcessLog uses when none is given; empty when the
// user's data folder cannot be found.
std::string defaultProcessLogDirectory();
// The same rule for another program's logs: the data folder +
// "/Hollund/Vantel/log/" + `program`; empty without a data folder.
std::string defaultProcessLogDirectory(const std::string& program);
