#pragma once

class INIReader;

// The process-wide reader of "./global.ini" (relative to the working folder
// at first use), parsed once and kept until the process ends. A missing file
// reads as an empty one, as do a folder and a file past bcode::kMaxIniBytes
// (barcode/core/common/IniFile.h).
const INIReader& GlobalIniReader();

// For tests that share one process: forgets the parsed file, so that the next
// GlobalIniReader() reads "./global.ini" again from the working folder of
// that moment. A reference taken before is gone; call it only while no engine
// is being made or run.
void ResetGlobalIniReaderForTests();
