/*
 * Turns the raw argument bytes of a named host call into one printable line and the bytes of its
 * reply value. The name selects a signature from a fixed table, and the signature's kind letters
 * drive an ArgReader over the bytes in order. Reads are checked against the bytes left, and
 * leftovers are refused, so a call is served only when its arguments fill the signature exactly.
 * The caller still has to wrap the value into a reply record.
 */
#include "tools/messenger/HostCalls.h"

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cstdint>
#include <map>
#include <sstream>

#include "support/LittleEndian.h"
#include "support/TextConv.h"
#include "tools/messenger/CallScript.h"
#include "tools/messenger/DownloadGrowth.h"

namespace messenger {

namespace {

// Argument kinds: 'i' int32, 'l' int64, 'w' wide text. The result is 'v'
// (nothing) or 'i' (int32 0).
struct Signature {
  const char* args;
  char result;
};

const std::map<std::string, Signature>& hostCalls() {
  static const std::map<std::string, Signature> calls = {
      {"ipc_OnPrepared", {"i", 'v'}},           {"ipc_OnCompletion", {"i", 'v'}},
      {"ipc_OnSeekComplete", {"i", 'v'}},       {"ipc_OnStopAsyncComplete", {"i", 'v'}},
      {"ipc_OnVideoSizeChanged", {"iii", 'v'}}, {"ipc_OnInfo", {"iwll", 'v'}},
      {"ipc_OnError", {"iwii", 'v'}},           {"ipc_OnStateChange", {"ii", 'v'}},
      {"ipc_ProxyStart", {"w", 'v'}},           {"ipc_PushStartRequestMsg", {"wll", 'v'}},
      {"ipc_PushCloseRequestMsg", {"w", 'v'}},  {"ipc_PollingData", {"wli", 'i'}},
  };
  return calls;
}

// Reads typed values off the argument bytes, checking each size against what
// is left before cereal reads (and allocates) it.
class ArgReader {
 public:
  explicit ArgReader(const std::string& bytes) : m_bytes(bytes), m_in(bytes), m_ar(m_in) {}

  template <class T>
  bool number(T& v) {
    if (left() < sizeof(T)) return false;
    m_ar(v);
    return true;
  }
  bool wide(std::u16string& s) {
    if (left() < 8) return false;
    const uint64_t count =
        support::loadLe64(reinterpret_cast<const unsigned char*>(m_bytes.data()) + static_cast<size_t>(m_in.tellg()));
    // The count is in 16-bit units and follows from an 8-byte prefix. Halving the room, rather
    // than doubling the count, keeps a huge count from overflowing: with 14 bytes left, 3 units
    // pass and 4 fail.
    if (count > (left() - 8) / 2) return false;
    m_ar(s);
    return true;
  }
  size_t left() { return m_bytes.size() - static_cast<size_t>(m_in.tellg()); }

 private:
  // Held by reference, so the argument string must outlive the reader.
  const std::string& m_bytes;
  std::istringstream m_in;
  // Must stay declared after m_in: members are built in that order, and the archive keeps a
  // reference to the stream.
  cereal::BinaryInputArchive m_ar;
};

}  // namespace

HostCallKind serveHostCall(const std::string& name, const std::string& args, ServedHostCall& out) {
  const auto it = hostCalls().find(name);
  if (it == hostCalls().end()) return HostCallKind::NotAHostCall;
  ArgReader in(args);
  std::string text = name + "(";
  for (const char* k = it->second.args; *k; ++k) {
    if (k != it->second.args) text += ", ";
    if (*k == 'i') {
      int32_t v;
      if (!in.number(v)) return HostCallKind::Unreadable;
      text += std::to_string(v);
    } else if (*k == 'l') {
      int64_t v;
      if (!in.number(v)) return HostCallKind::Unreadable;
      text += std::to_string(v);
    } else {
      std::u16string v;
      if (!in.wide(v)) return HostCallKind::Unreadable;
      text += printable(support::utf16ToUtf8(v));
    }
  }
  // Trailing bytes refuse the call too: "ii" takes 8 bytes, so 12 would leave 4 over.
  if (in.left() != 0) return HostCallKind::Unreadable;
  out.text = text + ")";
  std::ostringstream value;
  {
    cereal::BinaryOutputArchive ar(value);
    if (name == "ipc_PollingData")
      ar(growDownload());
    else if (it->second.result == 'i')
      ar(int32_t{0});
    else
      ar(int8_t{0});
  }
  out.replyValue = value.str();
  return HostCallKind::Served;
}

}  // namespace messenger
