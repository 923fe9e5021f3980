// SEI messages of H.264 (ITU-T H.264 7.3.2.3, D.1) and H.265 (ITU-T H.265
// 7.3.5, D.2): the ones the core keeps become SEI records; the others are read
// for their checks or skipped. Messages are read from the unit's payload with
// its emulation-prevention bytes removed, so that payload sizes and message
// boundaries are those the encoder wrote.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/core/demuxer/RkByteStream.h"
#include "media/core/demuxer/RkNaluParser.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// Turns the SEI messages of one unit into records on the caller's list. parseSeiNalu strips the
// emulation-prevention bytes into a local buffer, and forEachMessage cuts that buffer into
// messages and hands each to the handler of its codec. A handler copies the message into a record,
// reads it only to check or pass over its fields, or ignores it. Message payloads point into the
// local buffer, so whatever is to outlast the call has to go through storeRecord, which makes a
// copy. A failing message ends the walk, but records appended before it stay on the list.
constexpr const char* kSeiParserTag = "RkPlayerCore.DecoderConfigurationRecord";

struct Message {
  int32_t type;
  int32_t size;
  const uint8_t* payload;  // size bytes inside the unit's payload
};

// payloadType and payloadSize, each a run of 0xFF bytes plus a last byte.
int parserPayloadParams(RkByteStream& s, Message* message) {
  // Index 0 gathers the type and index 1 the size. The bytes FF 10 give 255 + 16 = 271, and a
  // single 05 gives 5.
  int64_t values[2] = {0, 0};
  for (int64_t& value : values) {
    while (true) {
      // Tested before each byte, so a run of 0xFF can neither read past the end nor grow the sum
      // without limit.
      if (s.size() - s.bytePosition() < 1 || value > INT32_MAX) return RK_ERROR_GENERAL_FAILED;
      const uint32_t byte = s.readUInt(1);
      value += byte;
      if (byte != 0xFF) break;
    }
  }
  const int64_t left = s.size() - s.bytePosition();
  // The size has to fit into what is left of the unit, or the payload pointer set below would
  // reach beyond the buffer.
  if (values[0] > INT32_MAX || values[1] > left) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kSeiParserTag, "parserPayloadParams SEI type %d size %d truncated at %d\n",
                static_cast<int>(values[0]),
                static_cast<int>(values[1]), static_cast<int>(left));
    return RK_ERROR_GENERAL_FAILED;
  }
  message->type = static_cast<int32_t>(values[0]);
  message->size = static_cast<int32_t>(values[1]);
  // The stream stays at the start of the payload; forEachMessage moves it on once the handler is
  // done.
  message->payload = s.data() + s.bytePosition();
  return RK_OK;
}

// Appends a heap copy of the bytes to the list. The copy is freed here only when the append fails;
// after a successful one it belongs to the record. An empty message counts as a failure, which
// ends the walk in forEachMessage. The flag is true for types kept because the caller listed them
// and false for those kept in any case.
int storeRecord(RkSeiInfoList** list, int32_t codecId, int32_t type, const uint8_t* bytes, int32_t size, bool flag) {
  if (size <= 0) return RK_ERROR_GENERAL_FAILED;
  auto* copy = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!copy) return RK_ERROR_GENERAL_FAILED;
  memcpy(copy, bytes, static_cast<size_t>(size));
  const RkSeiInfo record{codecId, type, size, static_cast<uint8_t>(flag ? 1 : 0), copy};
  if (rkSeiInfoListAppend(list, record) != 0) {
    free(copy);
    return RK_ERROR_GENERAL_FAILED;
  }
  return RK_OK;
}

bool seiParserListed(const std::vector<int32_t>& types, int32_t type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Walks the messages of an SEI payload (encoders may put several into one
// unit) up to its trailing bits. The first result other than 0 ends the walk.
template <class Handle>
int forEachMessage(const uint8_t* body, int64_t size, Handle handle) {
  RkByteStream s(body, size, false);
  // A type byte, a size byte and the trailing bits take three bytes, so two or fewer cannot hold
  // another message. The test also makes next[0] and next[1] readable.
  while (s.size() - s.bytePosition() > 2) {
    const uint8_t* next = s.data() + s.bytePosition();
    // 0x80 is the stop bit followed by zeros, and two zero bytes are taken as padding; both mean
    // that the messages are over.
    if (next[0] == 0x80 || (next[0] == 0 && next[1] == 0)) break;
    Message m{};
    if (parserPayloadParams(s, &m) != RK_OK) return RK_ERROR_GENERAL_FAILED;
    const int result = handle(m);
    if (result != RK_OK) return result;
    // The step comes from the declared size, not from what the handler read, since handlers read
    // through a stream of their own. One that stops early therefore cannot shift the next message.
    s.skipBits(int64_t{m.size} * 8);
  }
  return RK_OK;
}

// ---------------------------------------------------------------- H.264

int parserAvcBufferingPeriod(RkByteStream& p) {
  // A parameter set id is 0 to 31. The id is only range-checked, not matched against a parsed SPS.
  const uint32_t id = p.readUE();
  if (id >= 32) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSeiParserTag,
                "parserAvcBufferingPeriod: non-existing SPS %d referenced in buffering period.\n",
                static_cast<int>(id));
    return RK_ERROR_GENERAL_FAILED;
  }
  // The CPB removal delays need the HRD of the VUI, which the SPS block does
  // not keep; nothing of them is used.
  return RK_OK;
}

// `left` is what remains of the message after the identifier. One byte carries the flag, and a
// second one with the format follows only when that flag is set, hence the two length checks.
int parserAvcRegisteredUserDataAfd(RkByteStream& p, int32_t left) {
  if (left < 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSeiParserTag, "parserAvcRegisteredUserData afd: size:%d error.\n", left);
    return RK_ERROR_GENERAL_FAILED;
  }
  p.skipBits(1);
  const uint32_t flag = p.readBits(1);
  p.skipBits(6);
  if (flag) {
    if (left < 2) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSeiParserTag, "parserAvcRegisteredUserData afd: size:%d error 2.\n", left);
      return RK_ERROR_GENERAL_FAILED;
    }
    p.skipBits(4);
    p.readBits(4);  // active_format
  }
  return RK_OK;
}

int parserAvcRegisteredUserData(RkByteStream& p, int32_t size) {
  // Country code (1), provider code (2) and identifier (4) take seven bytes, so six or fewer
  // cannot hold them.
  if (size <= 6) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSeiParserTag, "parserAvcRegisteredUserData: size:%d error.\n", size);
    return RK_ERROR_GENERAL_FAILED;
  }
  // Counts the bytes consumed, so that the AFD reader knows what is left. A country code of 0xFF
  // has an extension byte: a 9-byte message leaves 9 - 7 = 2 bytes without it and 9 - 8 = 1 with
  // it.
  int32_t used = 1;
  if (p.readBits(8) == 0xFF) {
    p.skipBits(8);
    ++used;
  }
  p.skipBits(16);  // provider code
  const uint32_t identifier = p.readBits(32);
  used += 6;
  if (identifier == 0x44544731) return parserAvcRegisteredUserDataAfd(p, size - used);  // "DTG1"
  if (identifier == 0x47413934 && p.readBits(8) == 3) {                               // "GA94", captions
    p.skipBits(3);
    const uint32_t count = p.readBits(5);
    p.skipBits(8);
    p.skipBits(int64_t{count} * 24);  // the caption bytes are not kept
  }
  return RK_OK;
}

int parserAvcRecoveryPoint(RkByteStream& p) {
  const uint32_t count = p.readUE();
  if (count > 65535) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSeiParserTag,
                "parserAvcSeiRecoveryPoint: recovery_frame_cnt(%u) is out of range.\n", count);
    return RK_ERROR_GENERAL_FAILED;
  }
  p.skipBits(4);  // exact_match, broken_link, changing_slice_group_idc
  return RK_OK;
}

void parserFramePacking(RkByteStream& p, bool avc) {
  p.readUE();  // frame_packing_arrangement_id
  if (p.readBits(1)) return;  // cancelled
  const uint32_t type = p.readBits(7);
  const uint32_t quincunx = p.readBits(1);
  p.readBits(6);  // content_interpretation_type
  p.skipBits(6);  // flipping, field views, frame0 flags, self-contained flags
  // The four 4-bit grid positions are coded only for arrangements without quincunx sampling and
  // other than type 5, which alternates whole frames in time.
  if (!quincunx && type != 5) p.skipBits(16);  // grid positions
  p.skipBits(8);  // reserved byte
  if (avc) {
    p.readUE();  // repetition period
  } else {
    p.skipBits(1);  // persistence
  }
  p.skipBits(1);
}

int parserAvcMessage(const Message& m, RkSeiInfoList** list, const std::vector<int32_t>& spec) {
  // A reader limited to this payload keeps the handlers' fields apart from the next message.
  RkByteStream p(m.payload, m.size, false);
  switch (m.type) {
    case 0:
      return parserAvcBufferingPeriod(p);
    case 1:
    case 5:
      return storeRecord(list, RK_CODEC_ID_H264, m.type, m.payload, m.size, false);
    case 4:
      return parserAvcRegisteredUserData(p, m.size);
    case 6:
      return parserAvcRecoveryPoint(p);
    case 45:
      parserFramePacking(p, true);
      return RK_OK;
    case 47:
    case 56:
    case 147:
      return RK_OK;  // display orientation, green metadata, alternative transfer: not used
    default:
      // The caller's list is consulted only for types without a case above. Listing 4 or 45, for
      // example, does not make the core store them.
      return seiParserListed(spec, m.type) ? storeRecord(list, RK_CODEC_ID_H264, m.type, m.payload, m.size,
                                                         true) : RK_OK;
  }
}

// ---------------------------------------------------------------- H.265

int parserHevcActiveParameterSets(RkByteStream& p) {
  p.skipBits(4 + 1 + 1);  // active_video_parameter_set_id, self_contained_cvs, no_parameter_set_update
  const uint32_t count = p.readUE();
  // The coded value is one less than the number of ids, so 15 stands for 16 ids. Only the first id
  // is read and checked.
  if (count > 15) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSeiParserTag,
                "parserHevcActiveParameterSets: num_sps_ids_minus1(%d) is invalid!\n",
                static_cast<int>(count));
    return RK_ERROR_GENERAL_FAILED;
  }
  const uint32_t first = p.readUE();
  if (first > 15) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSeiParserTag,
                "parserHevcActiveParameterSets: active_seq_parameter_set_id(%d) is invalid!\n",
                static_cast<int>(first));
    return RK_ERROR_GENERAL_FAILED;
  }
  return RK_OK;
}

// Stores a line of text in place of the raw payload, unlike the other kept types. A rotation of
// 16384, a quarter of the 65536 steps in a full turn, appears in the text as that number and not
// as 90 degrees.
int parserHevcDisplayOrientation(RkByteStream& p, RkSeiInfoList** list) {
  if (p.readBits(1)) return RK_OK;  // cancelled
  const int hflip = static_cast<int>(p.readBits(1));
  const int vflip = static_cast<int>(p.readBits(1));
  const int rotation = static_cast<int>(p.readBits(16));
  char text[200];
  const int length = snprintf(text, sizeof(text),
                              "HevcSeiDisplayOrientationInfo: hflip:%d,vflip:%d,anticlockwise_rotation:%d.", hflip,
                              vflip, rotation);
  if (length < 0) return RK_ERROR_GENERAL_FAILED;
  // The length plus one takes the terminating zero into the record. The fixed text with two
  // one-digit flags and at most five digits of rotation stays well below 200 bytes, so it is not
  // cut.
  return storeRecord(list, RK_CODEC_ID_HEVC, 47, reinterpret_cast<const uint8_t*>(text), length + 1, false);
}

void parserHevcPictureHash(RkByteStream& p) {
  const uint32_t hashType = p.readBits(8);
  for (int component = 0; component < 3; ++component) {
    if (hashType == 0) {
      p.skipBits(16 * 8);  // MD5
    } else if (hashType == 1) {
      p.skipBits(16);  // CRC
    } else if (hashType == 2) {
      p.skipBits(32);  // checksum
    }
  }
}

int parserHevcMessage(const Message& m, bool prefix, RkSeiInfoList** list, const std::vector<int32_t>& spec) {
  RkByteStream p(m.payload, m.size, false);
  // Suffix units have their own short set of types. A type such as 5, stored from a prefix unit in
  // any case, is stored from a suffix unit only when the caller listed it.
  if (!prefix) {
    if (m.type == 132) {
      parserHevcPictureHash(p);
      return RK_OK;
    }
    return seiParserListed(spec, m.type) ? storeRecord(list, RK_CODEC_ID_HEVC, m.type, m.payload, m.size, true) : RK_OK;
  }
  switch (m.type) {
    case 1:
    case 4:
    case 5:
    case 137:
      return storeRecord(list, RK_CODEC_ID_HEVC, m.type, m.payload, m.size, false);
    case 45:
      parserFramePacking(p, false);
      return RK_OK;
    case 144:
      p.skipBits(32);  // content light level
      return RK_OK;
    case 147:
      p.skipBits(8);
      return RK_OK;
    case 256:
      return RK_OK;
    case 47:
      return parserHevcDisplayOrientation(p, list);
    case 129:
      return parserHevcActiveParameterSets(p);
    default:
      return seiParserListed(spec, m.type) ? storeRecord(list, RK_CODEC_ID_HEVC, m.type, m.payload, m.size,
                                                         true) : RK_OK;
  }
}

}  // namespace

// Parses one SEI unit and appends what it keeps to the list. The unit's range must lie inside
// `data`, since no buffer length comes with it. Units of another NAL type or codec are no error
// and leave the list alone.
int parseSeiNalu(int32_t codecId, const uint8_t* data, const RkNaluInfo& unit, RkSeiInfoList** list,
                 const RkAvcSps* /*avcSps*/, const std::vector<int32_t>& specSeiTypes) {
  if (!data || unit.offset < 0 || unit.size <= 0 || !list) return RK_ERROR_GENERAL_FAILED;
  const std::vector<uint8_t> rbsp = rkNaluToRbsp(data + unit.offset, unit.size);
  if (codecId == RK_CODEC_ID_H264) {
    // The H.264 unit header is one byte, and the messages start after it.
    if (unit.nalType != 6 || rbsp.size() < 1) return RK_OK;
    return forEachMessage(rbsp.data() + 1, static_cast<int64_t>(rbsp.size()) - 1,
                          [&](const Message& m) { return parserAvcMessage(m, list, specSeiTypes); });
  }
  if (codecId == RK_CODEC_ID_HEVC) {
    // The H.265 unit header is two bytes. Type 39 is a prefix SEI unit and 40 a suffix one, which
    // decides how the types are read.
    if ((unit.nalType != 39 && unit.nalType != 40) || rbsp.size() < 2) return RK_OK;
    const bool prefix = unit.nalType == 39;
    return forEachMessage(rbsp.data() + 2, static_cast<int64_t>(rbsp.size()) - 2,
                          [&](const Message& m) { return parserHevcMessage(m, prefix, list, specSeiTypes); });
  }
  return RK_OK;
}
