#pragma once

class INIReader;

// The process-wide reader of "./global.ini" (relative to the working folder
// at first use), parsed once and kept until the process ends. A missing file
// reads as an empty one.
const INIReader& GlobalIniReader();
