// Byte layout of the crash information block (tagBugReportInfo), the
// extra-memory list and the extension block. The reporter program reads these
// from the crashed process's memory, so the offsets below are an interface
// between two programs: change them only together with the reporter.
//
// All values are little-endian and written field by field. The block keeps the
// fields, order and meaning the reporter has always had; on 64-bit systems
// address and descriptor fields take 8 bytes, the signal information and the
// general registers have fixed-size records of their own, and zero padding
// keeps every 8-byte field 8-byte aligned.
//
// Current version (InitBugReportEx with four strings):
//
// | offset | size | field                                                        |
// |--------|------|--------------------------------------------------------------|
// |      0 |    4 | total size of the block: fixed part + the five strings       |
// |      4 |    4 | report flags (0x4: no crash tick, 0x10: no module check)     |
// |      8 |    8 | stack base (top) of the crashing thread, stack overflow only |
// |     16 |    8 | stack limit (lowest address), stack overflow only            |
// |     24 |    4 | process id                                                   |
// |     28 |    4 | id of the thread that initialised the reporter               |
// |     32 |    4 | id of the crashing thread                                    |
// |     36 |    4 | user number                                                  |
// |     40 |    8 | thread pointer of the crashing thread (its pthread_self)     |
// |     48 |    4 | eleventh argument of InitBugReportEx                         |
// |     52 |    4 | zero                                                         |
// |     56 |    8 | address of the dynamic loader's debug record (_r_debug), the |
// |        |      | root of the list of loaded objects                           |
// |     64 |    4 | language id                                                  |
// |     68 |    4 | zero                                                         |
// |     72 |   64 | signal record (below)                                        |
// |    136 |  296 | register record (below)                                      |
// |    432 |    8 | address of the ExceptionPointers record of the crash         |
// |    440 |  520 | path of the module holding the dump callback (UTF-16, at     |
// |        |      | most 259 units and a terminator)                             |
// |    960 |    8 | offset of the dump callback in that module; 1 for -1         |
// |    968 |  120 | zero                                                         |
// |   1088 |    4 | offset of string 1 from the block start                      |
// |   1092 |    4 | offset of string 2                                           |
// |   1096 |    4 | offset of string 3                                           |
// |   1100 |    4 | offset of string 4                                           |
// |   1104 |    4 | offset of string 5, the host's executable path               |
// |   1108 |    2 | version field 1                                              |
// |   1110 |    2 | version field 2                                              |
// |   1112 |    4 | version field 3                                              |
// |   1116 |    1 | flag A (0 or 1)                                              |
// |   1117 |    1 | flag B (0 or 1)                                              |
// |   1118 |    2 | zero                                                         |
// |   1120 |    8 | address of the reason text (UTF-16)                          |
// |   1128 |    4 | last argument of InitBugReportEx                             |
// |   1132 |    4 | millisecond tick at the crash (0 with report flag 0x4)       |
// |   1136 |  260 | display text, narrow, terminated                             |
// |   1396 |    4 | zero                                                         |
// |   1400 |    8 | address of the extra-memory list (0 until the first range)   |
// |   1408 |  ... | strings 1 to 5, UTF-16 with terminators, in this order       |
//
// Older version (InitBugReportEx with five strings, the player host's): the
// same up to offset 1136, then
// |   1136 |    8 | address of the extra-memory list                             |
// |   1144 |  ... | strings 1 to 5                                               |
// where the string slots hold arguments 1, 2, 3 and 5 and, fifth, the host's
// executable path (argument 4 is the reporter's folder and is not stored).
// There is no display text.
//
// Signal record (72 in the block):
// | +0  | 4 | signal number (0 when the report was not caused by a signal)  |
// | +4  | 4 | si_code (signed)                                              |
// | +8  | 4 | si_errno (signed)                                             |
// | +12 | 4 | zero                                                          |
// | +16 | 8 | faulting address, for SIGSEGV, SIGBUS, SIGILL, SIGFPE and     |
// |     |   | SIGTRAP raised by the processor (si_code > 0), else 0         |
// | +24 | 4 | sending process id, for signals sent by a process (si_code    |
// |     |   | <= 0), else 0                                                 |
// | +28 | 4 | sending user id, likewise                                     |
// | +32 | 8 | value of a queued signal (SI_QUEUE): RaiseSelfFatalException  |
// |     |   | sends SIGABRT with its exception code here                    |
// | +40 | 8 | instruction pointer at the crash                              |
// | +48 |16 | zero                                                          |
//
// Register record (136 in the block):
// | +0 | 4      | machine: ELF e_machine of the process (62 x86-64, 183 AArch64) |
// | +4 | 4      | number of registers stored                                    |
// | +8 | 36 x 8 | the general registers in the kernel's order (x86-64: the 23    |
// |    |        | gregs R8..R15, RDI, RSI, RBP, RBX, RDX, RAX, RCX, RSP, RIP,    |
// |    |        | EFL, CSGSFS, ERR, TRAPNO, OLDMASK, CR2; AArch64: x0..x30, sp,  |
// |    |        | pc, pstate); unused slots are zero                            |
//
// Extra-memory list (heap memory; the ranges name memory that belongs in the
// report): 4-byte capacity, 4-byte count, then count entries of 16 bytes:
// 8-byte address, 4-byte size, 4 zero bytes. The first range allocates room
// for 1,023 entries (16,376 bytes); a full list grows to twice its capacity.
//
// Extension block (SetExtInfo): 4-byte total size (16 + text bytes), two
// 4-byte caller values, the caller's text as UTF-16 (at most 512 bytes), then
// 4 zero bytes that terminate the text.
//
// Release-monitor stacks (added to the extra-memory list by the crash path):
// 4-byte number of entries, then per entry the 8-byte monitored pointer and
// four 8-byte return addresses (zero when the stack ended earlier).
#pragma once

#include <cstddef>
#include <cstdint>

namespace HnBugReport::layout {

// Fields common to both versions.
inline constexpr size_t kTotalSize = 0;
inline constexpr size_t kReportFlags = 4;
inline constexpr size_t kSavedStackBase = 8;
inline constexpr size_t kSavedStackLimit = 16;
inline constexpr size_t kProcessId = 24;
inline constexpr size_t kInitThreadId = 28;
inline constexpr size_t kCrashThreadId = 32;
inline constexpr size_t kUserId = 36;
inline constexpr size_t kThreadPointer = 40;
inline constexpr size_t kEleventhValue = 48;
inline constexpr size_t kLoaderDebugAddress = 56;
inline constexpr size_t kLanguageId = 64;
inline constexpr size_t kSignalRecord = 72;
inline constexpr size_t kSignalRecordSize = 64;
inline constexpr size_t kRegisterRecord = 136;
inline constexpr size_t kRegisterSlots = 36;
inline constexpr size_t kRegisterRecordSize = 8 + 8 * kRegisterSlots;
inline constexpr size_t kExceptionPointersAddress = 432;
inline constexpr size_t kDumpCallbackModulePath = 440;
inline constexpr size_t kDumpCallbackModulePathUnits = 260;  // including the terminator
inline constexpr size_t kDumpCallbackOffset = 960;
inline constexpr size_t kReserved = 968;
inline constexpr size_t kReservedSize = 120;
inline constexpr size_t kStringOffsets = 1088;  // five 4-byte offsets
inline constexpr size_t kStringCount = 5;
inline constexpr size_t kVersion1 = 1108;
inline constexpr size_t kVersion2 = 1110;
inline constexpr size_t kVersion3 = 1112;
inline constexpr size_t kFlagA = 1116;
inline constexpr size_t kFlagB = 1117;
inline constexpr size_t kReasonTextAddress = 1120;
inline constexpr size_t kLastValue = 1128;
inline constexpr size_t kCrashTick = 1132;

// Current version.
inline constexpr size_t kDisplayText = 1136;
inline constexpr size_t kDisplayTextSize = 260;
inline constexpr size_t kExtraMemoryList = 1400;
inline constexpr size_t kFixedSize = 1408;

// Older version.
inline constexpr size_t kOlderExtraMemoryList = 1136;
inline constexpr size_t kOlderFixedSize = 1144;

// Signal record fields, relative to kSignalRecord.
inline constexpr size_t kSigNumber = 0;
inline constexpr size_t kSigCode = 4;
inline constexpr size_t kSigErrno = 8;
inline constexpr size_t kSigFaultAddress = 16;
inline constexpr size_t kSigSenderPid = 24;
inline constexpr size_t kSigSenderUid = 28;
inline constexpr size_t kSigValue = 32;
inline constexpr size_t kSigInstructionPointer = 40;

// Register record fields, relative to kRegisterRecord.
inline constexpr size_t kRegMachine = 0;
inline constexpr size_t kRegCount = 4;
inline constexpr size_t kRegValues = 8;

// Report flags the library itself looks at.
inline constexpr uint32_t kFlagNoCrashTick = 0x4;
inline constexpr uint32_t kFlagNoModuleCheck = 0x10;

// Extra-memory list.
inline constexpr size_t kListHeaderSize = 8;  // capacity, count
inline constexpr size_t kListEntrySize = 16;  // address, size, zero
inline constexpr uint32_t kListFirstCapacity = 1023;

// Extension block.
inline constexpr size_t kExtHeaderSize = 12;  // total size, value 1, value 2
inline constexpr size_t kExtMaxTextBytes = 512;

// Release-monitor stacks.
inline constexpr size_t kStackDepth = 4;
inline constexpr size_t kStackEntrySize = 8 + 8 * kStackDepth;

}  // namespace HnBugReport::layout
