// Crash-reporter client library. A host calls InitBugReportEx (or
// InitBugReport) once at start; from then on a crash (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP) runs the crash path: it fills the crash
// information block, starts the reporter program "HnBugReport" with the
// block's address and descriptors to this process, waits until the reporter
// has taken over or ended, and ends the process with kCrashExitCode.
//
// Two versions share this library; the entry the host calls picks one:
// - the current one (four strings): the document viewer's;
// - the older one (five strings, the fourth the reporter's folder): the
//   player host's, whose block has no display text and a shorter fixed part.
// BugReportInfoLayout.h documents the block's bytes.
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

namespace HnBugReport {

// Opaque: the block is bytes laid out as BugReportInfoLayout.h says.
struct tagBugReportInfo;

// What a crash hands to filters: the signal's information and the processor
// context at the crash (the handler's own arguments).
struct ExceptionPointers {
  siginfo_t* signalInfo;
  ucontext_t* context;
};

// The process ends with this code after a reported crash; Linux keeps its low
// byte (0x34).
inline constexpr int kCrashExitCode = 0x1234;

// Custom filter: non-zero means "handled, continue execution".
using CustomFilter = int (*)(ExceptionPointers* pointers);
// The reporter program's dump callback; stored, never called by this library.
using DumpCallback = int (*)(tagBugReportInfo* info, const char* text1, const char* text2, const char16_t* wtext1,
                             const char16_t* wtext2, void** outData, uint32_t* outSize, void* context);
// Host exception codes for RaiseSelfFatalException: 0xE0000000 to 0xEFFFFFFF.
enum SelfException : uint32_t {};

// Current version.
void InitBugReportEx(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                     const char16_t* string4, uint16_t version1, uint16_t version2, uint32_t version3, int flagA,
                     int flagB, uint32_t languageId, uint32_t eleventh, DumpCallback callback, int last);
void InitBugReport(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                   const char16_t* string4, uint16_t version1, uint16_t version2, uint32_t version3, int flagA,
                   int flagB, uint32_t languageId, uint32_t eleventh, DumpCallback callback);

// Older version: string4 is the folder of the reporter program.
void InitBugReportEx(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                     const char16_t* reporterFolder, const char16_t* string5, uint16_t version1, uint16_t version2,
                     uint32_t version3, int flagA, int flagB, uint32_t languageId, uint32_t eleventh,
                     DumpCallback callback, int last);
void InitBugReport(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                   const char16_t* reporterFolder, const char16_t* string5, uint16_t version1, uint16_t version2,
                   uint32_t version3, int flagA, int flagB, uint32_t languageId, uint32_t eleventh,
                   DumpCallback callback);

void UninitBugReport();
// Installs the crash handlers again (replacing any handler installed since)
// and gives the calling thread an alternate signal stack when it has none.
void ValidateBugReport();
// Runs the crash path for these pointers (null: the caller's own context)
// with this reason text. Returns -1 when a custom filter handled the crash and
// 0 when a crash is already being handled; otherwise the process ends.
long DoBugReport(ExceptionPointers* pointers, const char16_t* reason);

int SetBugReportPath(const char16_t* path);
int SetExtRptFilePath(const char16_t* productName, const char16_t* filePath);
int SetLogFileMd5Dir(const char16_t* productName, const char16_t* installDir, const char16_t* extraDir);
int SetExtInfo(uint32_t value1, uint32_t value2, const char16_t* text);
int SetBugReportFlag(uint32_t flags);
uint32_t GetBugReportFlag();
tagBugReportInfo* GetBugReportInfo();
int AddExtraMem(uint64_t address, uint32_t size);
int AddExtraMem(const void* pointer, uint32_t size);
void AddIgnoreHookCheckModule(const char16_t* moduleFileName);
void SetBugReportUin(uint32_t userNumber, int unused);
void RaiseSelfFatalException(SelfException code);
void AddReleaseMonitorPoint(const void* pointer);
void RecordCallStackIfNeed(const void* pointer);
void SetCustomFiltFunc(CustomFilter filter);
CustomFilter GetCustomFiltFunc();
int SetExtDisplayText(const char* text);

// Hooks run by the crash path before the reporter starts and after it has
// finished or failed.
extern void (*pfPreBugReport)();
extern void (*pfPostBugReport)();

}  // namespace HnBugReport
