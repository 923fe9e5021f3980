// The control socket's commands, run on the calling engine thread.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/Hex.h"
#include "support/TextConv.h"
#include "tools/fake_web_engine/ControlServer.h"
#include "tools/fake_web_engine/FakeEngineState.h"

namespace fake_web_engine {

namespace {

using web_engine::KYCefCallBackBase;
using web_engine::ResInfoRequest;

// Thrown by the helpers below and turned into an {"error":...} line by runCommand, so a command
// that fails halfway still gets exactly one answer line.
struct CommandError {
  std::string text;
};

// A text argument: a JSON string as UTF-16 (or UTF-8), null as a null pointer.
class TextArg {
 public:
  explicit TextArg(const Json::Value& v) : null_(v.isNull()), narrow_(v.isString() ? v.asString() : "") {
    if (!null_ && !v.isString()) throw CommandError{"a text argument must be a string or null"};
    wide_ = support::utf8ToUtf16(narrow_);
  }
  // Both pointers lead into this object. A temporary TextArg in a callback's argument list lives
  // until the whole call expression ends, so the text is valid during the callback and gone after
  // it; a host that needs it longer must copy it.
  const char16_t* wide() const { return null_ ? nullptr : wide_.c_str(); }
  const char* narrow() const { return null_ ? nullptr : narrow_.c_str(); }

 private:
  bool null_;
  std::string narrow_;
  std::u16string wide_;
};

// A command without "args" gives a null value here, which is not an array, so it reports too few
// arguments like a list that is too short.
const Json::Value& arg(const Json::Value& args, Json::ArrayIndex i) {
  if (!args.isArray() || i >= args.size()) throw CommandError{"too few arguments"};
  return args[i];
}
// asBool and asInt convert where JsonCpp allows it, so null reads as false or 0. A value they
// cannot convert, such as a string, throws a Json::Exception that runCommand reports as a bad
// argument.
bool flagArg(const Json::Value& args, Json::ArrayIndex i) { return arg(args, i).asBool(); }
int intArg(const Json::Value& args, Json::ArrayIndex i) { return arg(args, i).asInt(); }
TextArg textArg(const Json::Value& args, Json::ArrayIndex i) { return TextArg(arg(args, i)); }

// Unlike the native and gone commands, which pass a null browser on to the host for an unknown
// number, a sink command needs a real object and stops here.
FakeBrowser* browserArg(const Json::Value& command, const char* key) {
  FakeBrowser* b = browserNumbered(command[key].asInt());
  if (!b) throw CommandError{"no object " + std::to_string(command[key].asInt())};
  return b;
}

// Looks up the object, then the sink the host last gave it, and calls the one method the slot
// number selects. All arguments are converted before the call is made, so a wrong argument is
// reported without the host seeing the event.
Json::Value sinkCommand(const Json::Value& command) {
  FakeBrowser* browser = browserArg(command, "sink");
  KYCefCallBackBase* sink = browser->sink();
  if (!sink) throw CommandError{"object " + std::to_string(browser->number()) + " has no sink"};
  const Json::Value& a = command["args"];
  Json::Value answer(Json::objectValue);
  switch (command["slot"].asInt()) {
    case 0: sink->OnAfterCreated(); break;
    case 1: answer["answer"] = sink->OnBeforePopup(flagArg(a, 0), textArg(a, 1).wide()); break;
    case 2: answer["answer"] = sink->OnLoadStart(flagArg(a, 0), textArg(a, 1).wide()); break;
    case 3: sink->OnLoadEnd(flagArg(a, 0), textArg(a, 1).wide()); break;
    case 4: sink->OnLoadError(flagArg(a, 0), textArg(a, 1).wide(), intArg(a, 2)); break;
    case 5: sink->OnTitleChange(textArg(a, 0).wide(), textArg(a, 1).wide()); break;
    case 6: sink->OnNavigateStateChange(flagArg(a, 0), flagArg(a, 1)); break;
    case 7: sink->OnCefKeyEvent(flagArg(a, 0), intArg(a, 1)); break;
    case 8: sink->OnContextMenuCommand(intArg(a, 0), textArg(a, 1).wide()); break;
    case 9: {
      const int capacity = command["capacity"].asInt();
      // The capacity sizes the vector below and is also what the host is told. 0 is allowed and
      // offers the host no room at all, 64 is the largest accepted value, and 65 is refused.
      if (capacity < 0 || capacity > 64) throw CommandError{"capacity out of range"};
      // Marked, so that an element the host leaves alone shows.
      std::vector<int> ids(static_cast<size_t>(capacity), 7777);
      // Starts at a value that no real count has, so that a host which never sets it shows up as
      // -1 in the answer.
      int count = -1;
      answer["answer"] = sink->OnBeforeContextMenu(ids.data(), &count, capacity, nullptr);
      answer["ids"] = Json::Value(Json::arrayValue);
      // Reports the full capacity and not just count elements, so writes beyond the count are
      // visible too. With capacity 3 and a host that stores 5 in the first element and sets count
      // to 1, the answer has ids [5,7777,7777] and count 1.
      for (int id : ids) answer["ids"].append(id);
      answer["count"] = count;
      break;
    }
    case 10: answer["answer"] = sink->OnCanAcessFile(textArg(a, 0).wide()); break;
    case 11: sink->OnSetFullScreen(flagArg(a, 0)); break;
    case 12: answer["answer"] = sink->OnGetProtocolExecutionAllow(textArg(a, 0).narrow(), intArg(a, 1)); break;
    case 13: sink->OnAddressChanged(flagArg(a, 0), textArg(a, 1).wide()); break;
    default: throw CommandError{"no slot " + std::to_string(command["slot"].asInt())};
  }
  // Callbacks that return nothing still get an "answer" member, set to null, so a client can tell
  // success from an error by that member alone.
  if (!answer.isMember("answer")) answer["answer"] = Json::Value();
  return answer;
}

// A text field read back: its units up to the first NUL (within the field).
Json::Value fieldText(const char16_t* field, Json::Value& answer, const char* name) {
  // The bound comes first in the test, so a field without a NUL is never read past its end. A
  // field holding "ab" and a NUL, read under the name "first", gives firstUnits 2, firstEnded true
  // and the text "ab"; a field filled to the last unit gives firstUnits kTextUnits and firstEnded
  // false.
  size_t n = 0;
  while (n < ResInfoRequest::kTextUnits && field[n] != u'\0') ++n;
  answer[std::string(name) + "Units"] = static_cast<Json::UInt>(n);
  answer[std::string(name) + "Ended"] = n < ResInfoRequest::kTextUnits;
  return support::utf16ToUtf8(std::u16string(field, n));
}

// The one request block of the engine: the host frees the data block of an
// answer when it answers the next question in the same block.
ResInfoRequest& requestBlock() {
  // calloc zeroes the block, so the first question reaches the host with a null data pointer.
  // After that only the key is rewritten between questions and the rest still holds the previous
  // answer; clearing data here would take from the host the pointer it has to free.
  static ResInfoRequest* const block = static_cast<ResInfoRequest*>(std::calloc(1, sizeof(ResInfoRequest)));
  return *block;
}

// Dispatches on the callback's name. The answer starts as null and stays so for the callbacks that
// return nothing.
Json::Value globalCommand(const Json::Value& command) {
  web_engine::KYCefGlobalCallBack* global = state().global;
  if (!global) throw CommandError{"no global callbacks installed"};
  const std::string name = command["global"].asString();
  const Json::Value& a = command["args"];
  Json::Value answer(Json::objectValue);
  answer["answer"] = Json::Value();
  if (name == "GetVantelResInfo") {
    ResInfoRequest& block = requestBlock();
    // A null argument is asked as the empty key.
    const std::u16string key = support::utf8ToUtf16(textArg(a, 0).narrow() ? textArg(a, 0).narrow() : "");
    // A longer key is cut to kTextUnits - 1 units, which leaves the last unit for the NUL written
    // below.
    const size_t n = std::min(key.size(), ResInfoRequest::kTextUnits - 1);
    std::memcpy(block.key, key.data(), n * sizeof(char16_t));
    block.key[n] = u'\0';
    answer["answer"] = global->GetVantelResInfo(&block);
    answer["first"] = fieldText(block.first, answer, "first");
    answer["second"] = fieldText(block.second, answer, "second");
    answer["length"] = block.dataLength;
    answer["data"] = block.data ? support::encodeHexLower(block.data, block.dataLength) : std::string();
    // Reads the byte just after the data, so the host's block must be at least dataLength + 1
    // bytes long. The result says whether that extra byte is a terminating zero.
    answer["dataEnded"] = block.data ? block.data[block.dataLength] == 0 : false;
  } else if (name == "OnConsoleMessage") {
    global->OnConsoleMessage(nullptr, textArg(a, 0).narrow(), textArg(a, 1).narrow(), intArg(a, 2));
  } else if (name == "OnCorvaneLoggingMessage") {
    answer["answer"] = global->OnCorvaneLoggingMessage(intArg(a, 0), nullptr, nullptr, nullptr, textArg(a, 1).narrow());
  } else if (name == "idkeyReport") {
    global->idkeyReport(intArg(a, 0), intArg(a, 1), intArg(a, 2));
  } else if (name == "kvReport") {
    global->kvReport(intArg(a, 0), textArg(a, 1).narrow());
  } else {
    throw CommandError{"no global callback " + name};
  }
  return answer;
}

// The url must be a JSON string, since asCString throws for other types. Its pointer leads into
// the parsed command and is valid only while the callback runs.
Json::Value nativeCommand(const Json::Value& command) {
  if (!state().native) throw CommandError{"no native-call callback installed"};
  // An unknown object number hands the host a browser it never saw.
  FakeBrowser* browser = browserNumbered(command["native"].asInt());
  Json::Value answer(Json::objectValue);
  answer["answer"] = state().native(browser, 0, command["url"].asCString());
  return answer;
}

Json::Value goneCommand(const Json::Value& command) {
  if (!state().gone) throw CommandError{"no render-process-gone callback installed"};
  FakeBrowser* browser = browserNumbered(command["gone"].asInt());
  Json::Value answer(Json::objectValue);
  answer["answer"] = state().gone(browser, 0);
  return answer;
}

// Empty indentation keeps JsonCpp from breaking the output into lines, and newlines inside strings
// are escaped. The socket protocol depends on this, as a newline marks the end of an answer.
std::string oneLine(const Json::Value& v) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, v);
}

}  // namespace

// Parses the line and hands it to the first kind whose member is present, in the order sink,
// global, native, gone; a command with both "sink" and "global" is thus a sink command. The host's
// callback runs on the calling thread, so this returns only when the callback has.
std::string runCommand(const std::string& line) {
  Json::Value command;
  Json::CharReaderBuilder reader;
  std::string errors;
  std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
  Json::Value answer(Json::objectValue);
  // Valid JSON that is not an object, such as [1], is refused here as well, before the member
  // lookups below that need an object.
  if (!parser->parse(line.data(), line.data() + line.size(), &command, &errors) || !command.isObject()) {
    answer["error"] = "not a JSON object: " + errors;
    return oneLine(answer);
  }
  try {
    if (command.isMember("sink"))
      answer = sinkCommand(command);
    else if (command.isMember("global"))
      answer = globalCommand(command);
    else if (command.isMember("native"))
      answer = nativeCommand(command);
    else if (command.isMember("gone"))
      answer = goneCommand(command);
    else
      answer["error"] = "unknown command";
  } catch (const CommandError& e) {
    answer = Json::Value(Json::objectValue);
    answer["error"] = e.text;
  } catch (const Json::Exception& e) {
    answer = Json::Value(Json::objectValue);
    answer["error"] = std::string("bad argument: ") + e.what();
  }
  return oneLine(answer);
}

}  // namespace fake_web_engine
