// The viewer program with the fake web runtime: the runtime's calls in
// order (calls.jsonl), the pages served on the viewer's scheme, and what the
// page and the user do through the runtime's script, as tables. The real
// program runs each time; the log is read back by the independent reader.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/docviewer/testing/ViewerRun.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace viewer_web_host_e2e {
namespace {

// Falls back to the current folder when VANTEL_BIN_DIR is not set.
std::string programDir() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return dir ? dir : ".";
}

// Reads one JSON value per line, in file order. A missing file gives an empty list, so a later
// at(0) throws instead of passing quietly. A line that does not parse fails the test but still
// adds an entry, because ASSERT cannot be used in a function that returns a value.
std::vector<Json::Value> readCalls(const std::string& folder) {
  std::vector<Json::Value> calls;
  std::ifstream in(folder + "/calls.jsonl");
  Json::CharReaderBuilder builder;
  for (std::string line; std::getline(in, line);) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors)) << line;
    calls.push_back(value);
  }
  return calls;
}

// Keeps the lines that begin with the prefix, in order, and cuts it off: "[INFO] x: abc" with the
// prefix "[INFO] x: " gives "abc". A prefix found later in a line does not count.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

// Gives a test its own folder for the script, the runtime's record, the log and the downloads. A
// test first lets the program run to its end, then reads the record through callsNamed and the log
// through viewerLogLinesIn.
class ViewerWebHost : public ::testing::Test {
 protected:
  // Runs the viewer on a configuration with the script's steps; the log and
  // the runtime's record go to the test's folder.
  vantel::testing::ProcessResult run(const std::vector<std::string>& steps, const std::string& extraConfig = "",
                                     const std::vector<std::string>& env = {}) {
    {
      // The inner block closes the script before the program starts, so all steps are on disk by
      // then. A second run in the same test replaces the script.
      std::ofstream script(dir_.file("script.jsonl"));
      for (const auto& step : steps) script << step << "\n";
    }
    // Four backslashes here are two in the JSON and one in the name, so the viewer gets C:\Docs\a
    // b.docx. The log folder ends with a separator because its text is used as given. extraConfig
    // lands just before the closing brace and so must begin with a comma.
    const std::string config = "--applet_init_config={\"fileName\":\"C:\\\\Docs\\\\a b.docx\",\"logDir\":\"" + work_ +
                               "/" + "\",\"corvanePath\":\"" + fakeRuntime_ + "\",\"language\":\"en\",\"appId\":\"" +
                               channel_ + "\"" + extraConfig + "}";
    // TMPDIR points into the test's folder, which lets the download test tell where the files are
    // to be saved.
    std::vector<std::string> environment{"FAKE_WEB_RUNTIME_DIR=" + dir_.path(),
                                         "FAKE_WEB_RUNTIME_SCRIPT=" + dir_.file("script.jsonl"),
                                         "TMPDIR=" + downloads_};
    environment.insert(environment.end(), env.begin(), env.end());
    return vantel::testing::runProcess({programDir() + "/VantelPagrin", config}, {.env = environment});
  }

  // Reads the record afresh on each call and keeps the order of the calls, so index 0 is the first
  // call of that name.
  std::vector<Json::Value> callsNamed(const std::string& name) {
    std::vector<Json::Value> out;
    for (const auto& call : readCalls(dir_.path()))
      if (call["call"].asString() == name) out.push_back(call);
    return out;
  }

  // The folder must exist before the program starts, since TMPDIR names it.
  void SetUp() override { std::filesystem::create_directory(downloads_); }

  platform::runtime::testing::TempRuntimeDir runtime_;
  // Must stay above the paths below: members are initialised in the order they are declared, and
  // work_ and downloads_ are built from dir_.
  vantel::testing::TempDir dir_{"pagrin-web-"};
  const std::string work_ = dir_.file("work");
  const std::string downloads_ = dir_.file("downloads");
  const std::string channel_ = "webhost_test_channel";
  const std::string fakeRuntime_ = FAKE_WEB_RUNTIME_DIR;
};

TEST_F(ViewerWebHost, RuntimeCallsInOrderAndTheEnd) {
  // The runtime starts with three switches already set, to show which of them the viewer leaves
  // alone and which it overwrites.
  const auto r = run({R"({"op":"close"})"}, "",
                     {"FAKE_WEB_RUNTIME_SWITCHES=default-encoding=UTF-8,client-id=given,log-file=runtime.log"});
  ASSERT_EQ(r.status, 0) << r.describe();
  // Switches set on the runtime's settings are listed with their values, as in "SetSwitch
  // corvane-no-sandbox=1". Appended command-line switches and the plain string and integer
  // settings are left out, so their order is not fixed by this test.
  std::vector<std::string> order;
  for (const auto& call : readCalls(dir_.path())) {
    const std::string name = call["call"].asString();
    if (name == "SetSwitch" || name == "SetSwitchColor")
      order.push_back(name + " " + call["name"].asString() + "=" + call["value"].asString());
    else if (name != "AppendSwitch" && name != "AppendSwitchWithValue" && name != "SetStringSetting" &&
             name != "SetIntSetting")
      order.push_back(name);
  }
  // The background colour 4294967295 is 0xFFFFFFFF, all 32 bits set, written as an unsigned
  // number.
  const std::vector<std::string> expected{"GetHnBrowsingService",
                                          "GetHnBrowsingService",
                                          "SetDelegate",
                                          "Initialize",
                                          "OnBeforeInitialize",
                                          "SetSwitch corvane-multi-threaded-message-loop=1",
                                          "SetSwitch corvane-external-message-pump=0",
                                          "SetSwitchColor corvane-background-color=4294967295",
                                          "SetSwitch corvane-single-process=1",
                                          "SetSwitch corvane-no-sandbox=1",
                                          "GetBrowserProcessHandler",
                                          "OnBeforeCommandLineProcessing",
                                          "CommandLine",
                                          "GetCachePath",
                                          "OnContextInitialized",
                                          "RegisterSchemeHandlerFactory",
                                          "OnBeforeChildProcessLaunch",
                                          "OnBeforeChildProcessLaunch",
                                          "ChildCommandLine",
                                          "CreateWebView",
                                          "WebViewWindow",
                                          "GetWebViewWindow",
                                          "Resolve",
                                          "Script",
                                          "Shutdown",
                                          "CloseWebView"};
  EXPECT_EQ(order, expected);

  // Switches given before keep their values; the viewer's defaults fill in
  // the rest, no plug-in switch; the log file is emptied.
  const Json::Value switches = callsNamed("CommandLine").at(0)["switches"];
  const std::map<std::string, std::string> expectedSwitches{
      {"default-encoding", "UTF-8"},      {"client-id", "given"},          {"log-file", ""}, {"disable-gpu", "1"},
      {"corvane-enable-node-on-web", ""}, {"corvane-enable-on-worker", ""}};
  // Whole maps are compared, so an unexpected extra switch fails the test just as a missing one
  // does.
  std::map<std::string, std::string> actual;
  for (const auto& name : switches.getMemberNames()) actual[name] = switches[name].asString();
  EXPECT_EQ(actual, expectedSwitches);
  // Two child processes, one "disable-databases".
  const Json::Value child = callsNamed("ChildCommandLine").at(0)["switches"];
  EXPECT_EQ(child.getMemberNames(), std::vector<std::string>{"disable-databases"});
  // The order above has two OnBeforeChildProcessLaunch calls, so a count of 1 means that the
  // switch was not appended again for the second launch.
  size_t databaseSwitches = 0;
  for (const auto& call : callsNamed("AppendSwitch"))
    if (call["name"].asString() == "disable-databases") ++databaseSwitches;
  EXPECT_EQ(databaseSwitches, 1u);
  // The configuration names no cache folder, so the path is empty; batch mode derives one from its
  // work folder.
  EXPECT_EQ(callsNamed("GetCachePath").at(0)["path"].asString(), "");

  const Json::Value created = callsNamed("CreateWebView").at(0);
  // Builds the expected escape by hand: letters and digits stay, any other byte becomes a percent
  // sign and two upper-case hex digits, so "/" gives %2F and "-" gives %2D. The buffer holds those
  // three characters and the closing zero. The casts keep bytes above 127 from turning negative,
  // which isalnum does not allow.
  std::string encodedWork;
  for (char c : work_ + "/") {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    encodedWork += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string(hex);
  }
  // The file name's backslashes arrive as "/" and are then escaped to %2F, the space becomes "+",
  // and the dot becomes %2E. Folders missing from the configuration leave their parameters in
  // place with empty values.
  EXPECT_EQ(created["url"].asString(),
            "vantel://PagrinViewer/PagrinViewer/viewer.html?filepath=C%3A%2FDocs%2Fa+b%2Edocx&report_file_path=" +
                encodedWork + "&extract_path=&cache_path=&idkey_id=0&pagrins_version=0&is_url_encode=true&lang=en");
  // The web view fills the document window below its title bar, 2 pixels
  // in from the sides: 780 - 4 on the default screen.
  EXPECT_EQ(created["width"].asInt(), 776);
  // The page itself was served through the registered factory.
  const Json::Value served = callsNamed("Resolve").at(0);
  EXPECT_TRUE(served["data"].asBool());
  EXPECT_EQ(served["mime"].asString(), "text/html");
  EXPECT_EQ(callsNamed("CloseWebView").at(0)["id"].asInt(), 7);

  // The loop ends on the window's close.
  const auto lines = docviewer::testing::viewerLogLinesIn(work_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] Pagrin_OfficeViewMain:main loop ended"), lines.end());
}

TEST_F(ViewerWebHost, InspectorOnlyForADebugLaunchAndNeverWebSecurityOff) {
  for (const bool debug : {false, true}) {
    // Removes the record of the pass before, so that the switches of the plain launch cannot be
    // taken for those of the debug launch.
    std::filesystem::remove(dir_.file("calls.jsonl"));
    const auto r = run({R"({"op":"close"})"}, debug ? ",\"isDebug\":true" : "");
    ASSERT_EQ(r.status, 0) << r.describe();
    // A set holds a name at most once, so count gives 0 or 1 however often the switch was set.
    std::set<std::string> names;
    for (const auto& call : callsNamed("SetSwitch")) names.insert(call["name"].asString());
    EXPECT_EQ(names.count("corvane-enable-inspector"), debug ? 1u : 0u);
    EXPECT_EQ(names.count("corvane-disable-web-security"), 0u);
  }
}

TEST_F(ViewerWebHost, ServesEveryEmbeddedPageAsItsFile) {
  // A row is a first field, a space and the path: "12 a/b.js" gives "a/b.js". A row without a
  // space is kept whole, because npos + 1 wraps to 0.
  std::ifstream rows(std::string(DOCVIEWER_PAGES_DIR) + "/rows.txt");
  std::vector<std::string> paths;
  for (std::string row; std::getline(rows, row);)
    if (!row.empty()) paths.push_back(row.substr(row.find(' ') + 1));
  ASSERT_EQ(paths.size(), 42u);
  std::vector<std::string> steps;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Every other request carries a query, which must not matter.
    const std::string query = i % 2 ? "?filepath=x&lang=en" : "";
    // Page i is saved as "page" and its index, the name that the comparison below opens; page 3,
    // for example, is asked for with a query and saved as page3.
    steps.push_back(R"({"op":"fetch","url":"vantel://)" + paths[i] + query + R"(","save":"page)" + std::to_string(i) +
                    R"("})");
  }
  // A page that is not in the table, asked for with a query: it must come back without data and be
  // logged once, with the query cut off.
  steps.push_back(R"({"op":"fetch","url":"vantel://PagrinViewer/none.js?x=1"})");
  steps.push_back(R"({"op":"close"})");
  const auto r = run(steps);
  ASSERT_EQ(r.status, 0) << r.describe();

  // The MIME types as Python's own table gives them.
  std::string script = "import mimetypes,sys\nfor p in sys.argv[1:]: print(mimetypes.guess_type(p)[0] or '')\n";
  // Python prints one line for each path, in the order given, and an empty line for a type it does
  // not know, so line i belongs to path i.
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const auto mimes = vantel::testing::runProcess(argv);
  ASSERT_EQ(mimes.status, 0) << mimes.describe();
  std::istringstream mimeLines(mimes.out);

  std::vector<Json::Value> fetched;
  for (const auto& call : callsNamed("Script"))
    if (call["op"].asString() == "fetch") fetched.push_back(call["response"]);
  // The 42 pages and the unknown one make 43 answers; stopping here on another count keeps the
  // indexing below in range.
  ASSERT_EQ(fetched.size(), paths.size() + 1);
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto same = vantel::testing::runProcess(
        {"/usr/bin/cmp", dir_.file("page" + std::to_string(i)), std::string(DOCVIEWER_PAGES_DIR) + "/" + paths[i]});
    EXPECT_EQ(same.status, 0) << paths[i] << same.describe();
    std::string pythonMime;
    // The line is taken for "properties" files too, although it is not used for them; skipping it
    // would pair all later paths with the wrong type.
    std::getline(mimeLines, pythonMime);
    EXPECT_EQ(fetched[i]["kind"].asInt(), 2) << paths[i];
    const std::string extension = paths[i].substr(paths[i].rfind('.') + 1);
    if (extension == "properties") {
      EXPECT_EQ(fetched[i]["mime"].asString(), "") << paths[i];
    } else {
      EXPECT_EQ(fetched[i]["mime"].asString(), pythonMime) << paths[i];
    }
  }
  EXPECT_FALSE(fetched.back()["data"].asBool());
  const auto lines = docviewer::testing::viewerLogLinesIn(work_);
  size_t unknown = 0;
  for (const auto& line : lines)
    if (line == "[INFO] :ClientSchemeHandlerFactory, error, url : PagrinViewer/none.js") ++unknown;
  EXPECT_EQ(unknown, 1u);
}

TEST_F(ViewerWebHost, PageAndUserStepsThroughTheRuntime) {
  // The answers are later grouped by "op", and within a group they keep the order of this list.
  // Adding or moving a step therefore shifts the indexes and expected lists below.
  const auto r = run({R"({"op":"page_command","text":"996"})",
                      R"({"op":"page_command","text":"997,1"})",
                      R"({"op":"page_command","text":"998,"})",
                      R"({"op":"page_command","text":"999"})",
                      R"({"op":"page_command","text":"1000,openBrowser"})",
                      R"({"op":"page_command","text":"42"})",
                      R"({"op":"page_command","text":""})",
                      R"({"op":"sync_call","name":"doSyncWork","arg":"x"})",
                      R"({"op":"sync_call","name":"uploadLog","arg":"abc"})",
                      R"({"op":"sync_call","name":"WebCallMicro","arg":"m"})",
                      R"({"op":"sync_call","name":"callHallApi","arg":"h"})",
                      R"({"op":"sync_call","name":"other","arg":"abc"})",
                      R"({"op":"native_call","name":"doBusyWork","args":[2019,"orm",{"Hollund":1}]})",
                      R"({"op":"native_call","name":"doBusyWork","args":[2019,"orm",{"other":1}]})",
                      R"({"op":"native_call","name":"test","args":[]})",
                      R"({"op":"download","key":"a","name":"report.docx"})",
                      R"({"op":"download","key":"b","name":"report.docx"})",
                      R"({"op":"download","key":"a","name":"sheet.xls"})",
                      R"({"op":"download","key":"c","name":"REPORT.DOCX"})",
                      R"({"op":"download","key":"d","name":"nodot"})",
                      R"({"op":"download","key":"e","name":"a.pdf"})",
                      R"({"op":"message","type":4,"text":"from the page"})",
                      R"({"op":"message","type":3,"text":"hidden"})",
                      R"({"op":"menu","command":27001})",
                      R"({"op":"menu","command":27002})",
                      R"({"op":"menu","command":27000})",
                      R"({"op":"menu","command":5})",
                      R"({"op":"close"})"});
  ASSERT_EQ(r.status, 0) << r.describe();
  // Both page messages leave a log line, but the one of type 3 is logged with its text empty.
  const auto lines = docviewer::testing::viewerLogLinesIn(work_);
  // The page's full-screen and open-with commands go to the document window
  // (its own tests follow its states); the user's close still ends the run.
  EXPECT_EQ(withPrefix(lines, "[INFO] :OnProcessMessageReceived: "), (std::vector<std::string>{"from the page", ""}));

  std::map<std::string, std::vector<Json::Value>> byOp;
  for (const auto& call : callsNamed("Script")) byOp[call["op"].asString()].push_back(call);
  std::vector<std::string> syncResults;
  for (const auto& call : byOp["sync_call"]) syncResults.push_back(call["result"].asString());
  // In step order: doSyncWork answers with a fixed text, the next three give their argument back,
  // and the unknown name gives an empty string.
  EXPECT_EQ(syncResults, (std::vector<std::string>{"result", "abc", "m", "h", ""}));
  ASSERT_EQ(byOp["native_call"].size(), 3u);
  // The first call passes 2019 and gets 2020 back. The second differs just in its object's key,
  // "other" in place of "Hollund", and gets null.
  EXPECT_EQ(byOp["native_call"][0]["result"]["int"].asInt(), 2020);
  EXPECT_EQ(byOp["native_call"][0]["result"]["string"].asString(), "China");
  EXPECT_TRUE(byOp["native_call"][1]["result"].isNull());
  const auto scripts = callsNamed("ExecuteJavaScript");
  // The whole list of steps must lead to a single script run.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0]["script"].asString(), "alert('hello')");
  EXPECT_EQ(scripts[0]["frame"].asInt(), 11);
  EXPECT_EQ(scripts[0]["context"].asInt(), 22);

  const auto& downloads = byOp["download"];
  ASSERT_EQ(downloads.size(), 6u);
  std::set<std::string> savedPaths;
  // The first three downloads are taken without a dialog. Two share the name report.docx and two
  // share the key "a", yet all three must get different paths, so neither a name nor a key may
  // decide the path alone.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(downloads[i]["handled"].asBool());
    EXPECT_EQ(downloads[i]["show_dialog"].asInt(), 0);
    const std::filesystem::path path = downloads[i]["path"].asString();
    // This is the folder that run() passes as TMPDIR.
    EXPECT_EQ(path.parent_path(), std::filesystem::path(downloads_));
    EXPECT_EQ(path.extension(), i < 2 ? ".docx" : ".xls");
    savedPaths.insert(path.string());
  }
  EXPECT_EQ(savedPaths.size(), 3u) << "each download has a name of its own";
  // The last three are refused: REPORT.DOCX shows that the extension is matched by letter case,
  // nodot has no extension, and pdf is not accepted.
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_FALSE(downloads[i]["handled"].asBool()) << downloads[i]["name"];
    EXPECT_FALSE(downloads[i]["continued"].asBool());
  }
  // In step order 27001, 27002, 27000 and 5: the first three commands are answered with true, the
  // last one with false.
  std::vector<bool> answers;
  for (const auto& call : byOp["menu"]) answers.push_back(call["answer"].asBool());
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false}));
}

TEST_F(ViewerWebHost, BatchAddressCarriesTheQueryAsItStands) {
  // Batch mode takes loose arguments and no configuration, so this test does without run() and
  // writes the script itself. The temporary stream is closed by the end of the statement, before
  // the program starts.
  std::ofstream(dir_.file("script.jsonl")) << R"({"op":"close"})"
                                           << "\n";
  const auto r = vantel::testing::runProcess(
      {programDir() + "/VantelPagrin", "--isbatch", fakeRuntime_, work_, "a=1&FILEPATH=x.pdf"},
      {.env = {"FAKE_WEB_RUNTIME_DIR=" + dir_.path(), "FAKE_WEB_RUNTIME_SCRIPT=" + dir_.file("script.jsonl")}});
  ASSERT_EQ(r.status, 0) << r.describe();
  // The query follows the scheme unchanged: nothing is escaped and FILEPATH keeps its capitals,
  // unlike the address built from a configuration.
  EXPECT_EQ(callsNamed("CreateWebView").at(0)["url"].asString(), "vantel://a=1&FILEPATH=x.pdf");
  // The cache folder comes from the work folder argument, with the runtime's own subfolder below
  // it.
  EXPECT_EQ(callsNamed("GetCachePath").at(0)["path"].asString(), work_ + "/cache/corvane_cache");
}

TEST_F(ViewerWebHost, CrashFromTheRuntimeInBatchModeLeavesTheDump) {
  // The dump is expected beside the program, so a copy runs in a folder of its own; dumps of other
  // runs cannot disturb the count, and the build folder gets none.
  const std::string programFolder = dir_.file("program");
  std::filesystem::create_directory(programFolder);
  const std::string program = programFolder + "/VantelPagrin";
  std::filesystem::copy_file(programDir() + "/VantelPagrin", program);
  // Sets read, write and execute for the owner, so that the copy can be started.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::ofstream(dir_.file("script.jsonl")) << R"({"op":"crash"})"
                                           << "\n";
  const auto r = vantel::testing::runProcess(
      {program, "--isbatch", fakeRuntime_, work_, "filepath=x.pdf"},
      {.env = {"FAKE_WEB_RUNTIME_DIR=" + dir_.path(), "FAKE_WEB_RUNTIME_SCRIPT=" + dir_.file("script.jsonl")}});
  EXPECT_NE(r.status, 0) << r.describe();
  std::vector<std::string> dumps;
  for (const auto& e : std::filesystem::directory_iterator(programFolder)) {
    const std::string name = e.path().filename().string();
    // The suffix "-core.dmp" is 9 characters long, and the size test comes first because substr
    // would throw if the subtraction wrapped around. The program's own file is passed over, as its
    // name lacks ".exe".
    if (name.rfind("VantelPagrin.exe", 0) == 0 && name.size() > 9 && name.substr(name.size() - 9) == "-core.dmp")
      dumps.push_back(name);
  }
  ASSERT_EQ(dumps.size(), 1u);
  std::ifstream dump(programFolder + "/" + dumps[0], std::ios::binary);
  // The marker has seven characters, and the eighth byte leaves room for the zero that ends it.
  // The buffer starts zeroed, so a dump that is too short compares as unequal.
  char magic[8] = {};
  dump.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic), "VPDUMP1");
}

TEST_F(ViewerWebHost, CrashFromTheRuntimeInConfigurationModeGoesToTheReporter) {
  const std::string record = dir_.file("reporter.txt");
  // The same crash step as in batch mode, but started from a configuration, where the reporter's
  // record is checked instead of a dump file.
  const auto r = run({R"({"op":"crash"})"}, "", {"FAKE_REPORTER_LOG=" + record});
  // The exact status is checked here, 0x34 or 52 in decimal, while the batch crash just has to end
  // with something other than 0.
  EXPECT_EQ(r.status, 0x34) << r.describe();
  std::ifstream in(record);
  // If the reporter did not run, there is no file, the text is empty and both checks below fail.
  // Searching backwards from position 0 tests that the text starts with "begin".
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.rfind("begin", 0), 0u) << text;
  EXPECT_NE(text.find("check=ok"), std::string::npos) << text;
}

}  // namespace
}  // namespace viewer_web_host_e2e
