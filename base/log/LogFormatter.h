// The stored and the console text forms of a log record.
#pragma once

#include <cstddef>

#include "base/log/LogRecordInfo.h"

class PtrBuffer;

namespace halden::hlog {

// Appends the stored form of a record to `buf` at its end:
// "[level][time][pid, tid*][tag][file, function, line][" + body + "\n".
// Without a record only the body and the newline are written. A buffer with
// less than 5 KiB free gets an error line in place of the record.
void formatLogRecord(const LogRecordInfo* info, const char* body, PtrBuffer& buf);

// Hands "[level][tag][file, function, line][text\n" to the console sink, if any.
void consoleLog(const LogRecordInfo* info, const char* text);

// The part of `path` after its last backslash (or, without one, its last
// slash); the whole path when there is none or it ends with the separator.
const char* extractFileName(const char* path);
// The bare function name of a signature such as "void ns::Cls::Run(int)".
void extractFunctionName(const char* signature, char* out, size_t outSize);

const char* levelLetter(int level);

}  // namespace halden::hlog
