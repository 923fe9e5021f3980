/*
 * Takes the viewer process from its argument list to its exit code. ViewerProcessMain has
 * ReadCommandLine turn the arguments into a StartupState, and the later steps follow that state:
 * which crash handling is installed, whether there is work, where the log goes and what
 * OfficeViewMain runs with. Batch mode is considered only when the configuration switch is absent.
 */
#include "apps/docviewer/office_view/startup/ViewerStartup.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/AppUtils.h"
#include "apps/docviewer/office_view/startup/OfficeViewMain.h"
#include "crashreport/HnBugReport.h"
#include "platform/window/MessageBox.h"
#include "support/TextConv.h"

namespace docviewer {
namespace {

constexpr char kConfigSwitch[] = "applet_init_config";
constexpr char kBatchMarker[] = "isbatch";
constexpr char kNoDefaultMenuSwitch[] = "corvane-disable-default-menu";
constexpr int32_t kBatchReportId = 1692;
// Does not fit an int32_t; the cast in ReadCommandLine keeps the bits and stores -2147483648.
constexpr uint32_t kBatchVersion = 0x80000000u;
constexpr size_t kBatchArgumentCount = 3;
// The Chinese title of the program (the English string table has
// "Vantel Document Viewer").
constexpr char16_t kDisplayName[] = u"\u6587\u6863\u67e5\u770b\u5668";
constexpr char kDebugCaptionPrefix[] = "vantel_applet ";
constexpr char kDebugTextMiddle[] = " starting with pid: ";
constexpr uint32_t kChineseLanguageId = 2052;

std::string joinedArguments(const base::CommandLine& commandLine) {
  std::string joined;
  for (const auto& argument : commandLine.GetArgv()) {
    // Skips the first element by address, not by text, so a later argument with the same text is
    // still joined. This needs GetArgv to hand back the same container on each call.
    if (&argument == &commandLine.GetArgv().front()) continue;
    joined += argument;
    // The space keeps two neighbours from forming the batch marker between them.
    joined += ' ';
  }
  return joined;
}

std::string programPath() {
  char buffer[4096];
  // readlink writes no terminator, so the string is built from the returned length. A failure
  // gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void validateBeforeReport() { HnBugReport::ValidateBugReport(); }

void InitCrashReporter() {
  const std::u16string path = support::utf8ToUtf16(programPath());
  const FileVersionParts version = GetFileVersionParts(path);
  // The callback slot takes -1: the reporter has no dump callback of ours.
  const auto noCallback = reinterpret_cast<HnBugReport::DumpCallback>(static_cast<intptr_t>(-1));
  HnBugReport::InitBugReportEx(u"VantelFiles", kDisplayName, path.c_str(), u"", static_cast<uint16_t>(version.major),
                               static_cast<uint16_t>(version.build), version.revision, 1, 1, kChineseLanguageId, 0,
                               noCallback, 0);
  HnBugReport::pfPreBugReport = &validateBeforeReport;
}

}  // namespace

void ShowDebugStartBox(const std::string& displayName) {
  const std::string caption = kDebugCaptionPrefix + displayName;
  const std::string text = displayName + kDebugTextMiddle + std::to_string(::getpid());
  platform::window::MessageBoxW(0, support::utf8ToUtf16(text).c_str(), support::utf8ToUtf16(caption).c_str(),
                                platform::window::MB_SETFOREGROUND);
}

StartupState ReadCommandLine(base::CommandLine& commandLine) {
  StartupState state;
  LaunchConfig& config = state.config;
  // The presence of the switch decides, not its content: a configuration without a file name still
  // returns from this branch and never falls back to batch mode.
  if (commandLine.HasSwitch(kConfigSwitch)) {
    ParseLaunchConfig(config, commandLine.GetSwitchValue(kConfigSwitch));
    // The nested text is a field of the outer configuration, so it is parsed second.
    if (!config.jsonString.empty()) ParseNestedConfig(config);
    // Before anything else happens, so that a debugger can be attached.
    if (config.isDebug) ShowDebugStartBox(support::utf16ToUtf8(kDisplayName));
    return state;
  }
  config.reportId = kBatchReportId;
  config.version = static_cast<int32_t>(kBatchVersion);
  const auto& args = commandLine.GetArgs();
  // The count guards the reads of args[0] to args[2]. With "--isbatch /rt /work q", the runtime
  // path is /rt, the log folder /work, the load path /work/extracted and the cache /work/cache.
  if (joinedArguments(commandLine).find(kBatchMarker) != std::string::npos && args.size() == kBatchArgumentCount) {
    state.batchMode = true;
    state.batchQuery = args[2];
    config.corvanePath = support::utf8ToUtf16(args[0]);
    config.logDir = support::utf8ToUtf16(args[1]);
    config.loadPath = support::utf8ToUtf16(args[1] + "/extracted");
    config.cachePath = support::utf8ToUtf16(args[1] + "/cache");
    ParseBatchQuery(config, state.batchQuery);
  }
  // Reached with or without batch mode. ViewerProcessMain passes the process-wide command line, so
  // the switch is added there and not to a copy.
  commandLine.AppendSwitch(kNoDefaultMenuSwitch);
  return state;
}

bool HasWorkToDo(const StartupState& state) { return !state.config.fileName.empty() || state.batchMode; }

int ViewerProcessMain(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  StartupState state = ReadCommandLine(*base::CommandLine::ForCurrentProcess());
  if (state.batchMode) {
    InstallBatchDumpWriter();
  } else {
    InitCrashReporter();
  }
  // Batch mode always counts as work, so this exit is reached only after InitCrashReporter, and
  // undoing the reporter needs no test.
  if (!HasWorkToDo(state)) {
    HnBugReport::UninitBugReport();
    return 0;
  }
  if (!state.config.logDir.empty()) {
    // The folder text as given: the log's own folder name follows it directly.
    InitLog(support::utf16ToUtf8(state.config.logDir), std::string());
  }
  WriteLog(kLogInfo, "VantelPagrin_Main", "Enter VantelPagrin.exe begin init hlog...");
  const int exitCode = OfficeViewMain(state);
  // Closed only after OfficeViewMain has returned, so that its lines still reach the log.
  CloseLog();
  if (!state.batchMode) HnBugReport::UninitBugReport();
  return exitCode;
}

}  // namespace docviewer
