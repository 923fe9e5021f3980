/*
 * Describes the encrypted byte ranges of SAMPLE-AES and SAMPLE-SM4 packets in side data; no
 * decryption happens here. RkSampleAesParser::addEncryptionInfo is the entry: it takes a key line
 * from a packet's private tags and keeps it in m_keyInfo for the packets that follow, so packets
 * have to come in stream order. In subsample mode the H.264 and AAC functions then search the
 * payload for protected ranges, while whole-sample mode attaches a single range with placeholder
 * key data. Both ways end in attachRecord, which serialises the record onto the packet.
 */
#include "media/core/demuxer/RkSampleAesParser.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkEncryptionInfo.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkSideDataLists.h"

namespace {

const char* const kSampleAesParserTag = "RkPrivateTagInfo";

constexpr uint32_t kSchemeCenc = 0x63656E63;  // 'cenc'
constexpr uint32_t kSchemeSm4s = 0x736D3473;  // 'sm4s'

// A slice shorter than this stays clear; longer ones leave this many bytes
// after the header byte clear.
constexpr int64_t kMinProtectedSliceBytes = 48;
constexpr int64_t kSliceClearLeadBytes = 32;

constexpr int kAdtsMaxFrameBytes = 6153;
constexpr int kAdtsClearTailBytes = 16;

// Placeholders, not keys: the hardware decryptor takes the real key id and IV
// from the key tag itself and only needs records of this form on packets.
const char kWholeSamplePlaceholderKeyId[] = "1000000000000001";
const char kWholeSamplePlaceholderIv[] = "2000000000000002";
static_assert(sizeof(kWholeSamplePlaceholderKeyId) == 17 && sizeof(kWholeSamplePlaceholderIv) == 17);

uint32_t sampleAesParserSchemeOf(int32_t method) {
  return method == RK_EXT_X_KEY_METHOD_SAMPLE_SM4 ? kSchemeSm4s : kSchemeCenc;
}

bool hasEncryptionSideData(const RkPacket* packet) {
  for (int32_t i = 0; i < packet->sideDataCount; ++i) {
    const RkSideDataEntry& entry = packet->sideData[i];
    if (entry.type == RK_PKT_DATA_ENCRYPTION_INFO && entry.data && entry.size > 0) return true;
  }
  return false;
}

// Serialises the record and attaches it as the packet's encryption info.
bool attachRecord(RkPacket* packet, const RkEncryptionInfo* info) {
  size_t size = 0;
  uint8_t* bytes = createSideDataFromRkEncryptionInfo(info, &size);
  if (!bytes || size > INT32_MAX ||
      addRkPacketSideData(packet, RK_PKT_DATA_ENCRYPTION_INFO, bytes, static_cast<int32_t>(size)) != 0) {
    // The buffer belongs to the packet only once it has been attached; on failure it is still ours
    // to free. The size check comes first because the side data size is a signed 32-bit value.
    free(bytes);
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSampleAesParserTag, "Failed to createSideDataFromRkEncryptionInfo.");
    return false;
  }
  return true;
}

// A record with the key tag's key id and IV and the given subsamples.
int attachSubsampleRecord(RkPacket* packet, const RkExtXKeyInfo& keyInfo,
                          const std::vector<RkSubsampleEncryptionInfo>& subsamples, uint32_t cryptByteBlock,
                          uint32_t skipByteBlock, int failure) {
  RkEncryptionInfo* info = createRkEncryptionInfo(static_cast<uint32_t>(subsamples.size()),
                                                  static_cast<uint32_t>(keyInfo.keyId.size()),
                                                  static_cast<uint32_t>(keyInfo.iv.size()));
  if (!info) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSampleAesParserTag, "Failed to createRkEncryptionInfo.");
    return failure;
  }
  // data() of an empty container may be null, which memcpy must not be given even for zero bytes.
  if (!keyInfo.keyId.empty()) memcpy(info->keyId, keyInfo.keyId.data(), keyInfo.keyId.size());
  if (!keyInfo.iv.empty()) memcpy(info->iv, keyInfo.iv.data(), keyInfo.iv.size());
  info->cryptByteBlock = cryptByteBlock;
  info->skipByteBlock = skipByteBlock;
  info->scheme = sampleAesParserSchemeOf(keyInfo.method);
  for (size_t i = 0; i < subsamples.size(); ++i) info->subsamples[i] = subsamples[i];
  const bool attached = attachRecord(packet, info);
  // The packet holds the serialised bytes, so the record itself is freed whether or not attaching
  // worked.
  freeRkEncryptionInfo(info);
  return attached ? 0 : failure;
}

// The header byte of the unit whose start code begins at `code`.
const uint8_t* headerAfterStartCode(const uint8_t* code, const uint8_t* end) {
  while (code < end && *code == 0) ++code;
  // Skipping all zeros first handles three-byte and four-byte start codes alike. When nothing
  // follows the code the result is `end`, so callers compare with it before reading the header.
  if (code < end) ++code;  // the 01
  return code;
}

bool isSlice(uint8_t header) {
  // The low five bits are the H.264 unit type: 0x41 gives 1 (non-IDR slice) and 0x65 gives 5 (IDR
  // slice).
  const int type = header & 0x1F;
  return type == 1 || type == 5;
}

}  // namespace

// Finds the next 00 00 01 and includes one zero before it, so 00 00 00 01 is reported at its first
// byte. It does not look in front of `from`, and returns `end` when there is no start code.
const uint8_t* rkFindStartCode(const uint8_t* from, const uint8_t* end) {
  if (!from || from >= end) return end;
  for (const uint8_t* p = from; p + 3 <= end; ++p) {
    if (p[0] == 0 && p[1] == 0 && p[2] == 1) return (p > from && p[-1] == 0) ? p - 1 : p;
  }
  return end;
}

// Works in two passes: the first removes the emulation-prevention bytes from long slices, closing
// the gaps in place, and the second measures the protected ranges on the shortened payload. The
// order matters, since the offsets must fit the bytes the decryptor will get. A packet without a
// protected slice gets no record and returns 0.
int addAVCPacketEncryptionInfo(RkPacket* packet, const RkExtXKeyInfo& keyInfo) {
  if (!packet || !packet->data || packet->size <= 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSampleAesParserTag, "Packet is null.");
    return RK_ERROR_DEMUX_SAMPLE_AES_AVC;
  }
  // The payload may share FFmpeg's buffer with other holders: rewriting it in
  // place would change their bytes too.
  if (RkFFmpegWrapperUtils::MakeRkPacketWritable(packet) != 0) return RK_ERROR_DEMUX_SAMPLE_AES_AVC;

  // Taken only after the packet was made writable, as that may replace its buffer.
  uint8_t* const begin = packet->data;
  const uint8_t* const end = begin + packet->size;
  uint8_t* write = begin;
  const uint8_t* read = begin;
  const uint8_t* code = rkFindStartCode(read, end);
  // Bytes before the first start code are copied unchanged (they already
  // stand where they are).
  write += code - read;
  read = code;
  while (read < end) {
    const uint8_t* header = headerAfterStartCode(read, end);
    const uint8_t* next = rkFindStartCode(header, end);
    // The start code itself.
    const size_t lead = static_cast<size_t>(header - read);
    // `write` is never ahead of `read`, so unread bytes are not overwritten; the two ranges can
    // overlap, which rules out memcpy.
    memmove(write, read, lead);
    write += lead;
    if (header < end && isSlice(*header) && next - header > kMinProtectedSliceBytes) {
      int zeros = 0;
      for (const uint8_t* p = header; p < next; ++p) {
        // A 03 after two zeros was inserted after encryption and would push the cipher blocks out
        // of step: 65 00 00 03 02 becomes 65 00 00 02. The zero count restarts, because the
        // dropped byte also ends the run.
        if (zeros >= 2 && *p == 3) {
          zeros = 0;
          continue;
        }
        zeros = *p == 0 ? zeros + 1 : 0;
        *write++ = *p;
      }
    } else {
      const size_t body = static_cast<size_t>(next - header);
      memmove(write, header, body);
      write += body;
    }
    read = next;
  }
  const uint8_t* const newEnd = write;
  // The size describes the payload as it now stands (it only shrinks when a
  // long slice lost emulation-prevention bytes).
  packet->size = static_cast<int32_t>(newEnd - begin);

  std::vector<RkSubsampleEncryptionInfo> subsamples;
  // End of the last protected range. Start codes, headers and clear units since then all count as
  // clear bytes of the next subsample.
  const uint8_t* covered = begin;
  for (const uint8_t* unit = rkFindStartCode(begin, newEnd); unit < newEnd;) {
    const uint8_t* header = headerAfterStartCode(unit, newEnd);
    const uint8_t* next = rkFindStartCode(header, newEnd);
    if (header < newEnd && isSlice(*header) && next - header > kMinProtectedSliceBytes) {
      // The 32 clear bytes are counted from the header byte itself. For a packet of one four-byte
      // start code and a 100-byte IDR slice the subsample is 4 + 32 = 36 clear and 68 protected
      // bytes.
      const uint8_t* protectedStart = header + kSliceClearLeadBytes;
      subsamples.push_back({static_cast<uint32_t>(protectedStart - covered),
                            static_cast<uint32_t>(next - protectedStart)});
      covered = next;
    }
    unit = next;
  }
  if (subsamples.empty()) return 0;
  // Pattern of one encrypted block followed by nine clear ones: 16 of every 160 protected bytes.
  return attachSubsampleRecord(packet, keyInfo, subsamples, 1, 9, RK_ERROR_DEMUX_SAMPLE_AES_AVC);
}

int addAACPacketEncryptionInfo(RkPacket* packet, const RkExtXKeyInfo& keyInfo) {
  if (!packet || !packet->data) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSampleAesParserTag, "Packet is null.");
    return RK_ERROR_DEMUX_SAMPLE_AES_AAC;
  }
  const uint8_t* data = packet->data;
  const int64_t size = packet->size;
  if (size <= 2 || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSampleAesParserTag, "Packet is not adts.");
    return RK_ERROR_DEMUX_SAMPLE_AES_NOT_ADTS;
  }
  std::vector<RkSubsampleEncryptionInfo> subsamples;
  int64_t covered = 0;
  int64_t pos = 0;
  // The frame length ends in the sixth header byte, so fewer bytes than that cannot be examined.
  while (pos + 6 <= size) {
    const uint8_t* p = data + pos;
    // The 13-bit length is spread over three bytes and includes the header: 80 2E 7F gives 0 + 368
    // + 3 = 371.
    const int frameLength = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
    if (p[0] == 0xFF && p[1] >= 0xF0 && frameLength >= 1 && frameLength <= kAdtsMaxFrameBytes) {
      // A frame cut off by the end of the packet stops the walk; ranges already found are still
      // attached.
      if (pos + frameLength > size) break;
      // The lowest bit set means that there is no CRC; otherwise two CRC bytes lengthen the
      // header.
      const int headerBytes = (p[1] & 0x01) ? 7 : 9;
      const int clearPart = headerBytes + kAdtsClearTailBytes;
      // At least one whole 16-byte block must follow the clear part. With a 7-byte header the
      // clear part is 23, so a frame of 38 bytes gets no range and one of 39 gets 16 bytes. The
      // range runs to the frame's end, a partial last block included.
      if (frameLength > clearPart && ((frameLength - clearPart) & ~15) >= 16) {
        subsamples.push_back({static_cast<uint32_t>(pos - covered + clearPart),
                              static_cast<uint32_t>(frameLength - clearPart)});
        covered = pos + frameLength;
      }
      pos += frameLength;
      continue;
    }
    // No frame header here: try again one byte further, unless fewer than 8 bytes would remain.
    if (size - pos - 1 < 8) break;
    ++pos;
  }
  if (subsamples.empty()) return 0;
  // Zero for both pattern values: unlike video, the ranges have no crypt and skip pattern.
  return attachSubsampleRecord(packet, keyInfo, subsamples, 0, 0, RK_ERROR_DEMUX_SAMPLE_AES_AAC);
}

int RkSampleAesParser::addEncryptionInfoForHwDecrypt(RkPacket* packet) {
  if (packet->mediaType != RK_MEDIA_TYPE_VIDEO) return 0;
  RkEncryptionInfo* info = createRkEncryptionInfo(1, 16, 16);
  if (!info) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kSampleAesParserTag, "Failed to createRkEncryptionInfo.");
    return 0;
  }
  // One subsample without clear bytes covers the whole payload.
  info->subsamples[0] = {0, static_cast<uint32_t>(packet->size)};
  info->scheme = sampleAesParserSchemeOf(m_keyInfo.method);
  // Copies the 16 characters without the terminating zero.
  memcpy(info->keyId, kWholeSamplePlaceholderKeyId, 16);
  memcpy(info->iv, kWholeSamplePlaceholderIv, 16);
  attachRecord(packet, info);
  freeRkEncryptionInfo(info);
  return 0;
}

int RkSampleAesParser::addEncryptionInfo(int32_t encryptionType, int32_t codecId, RkPacket* packet) {
  if (!packet) return RK_ERROR_DEMUX_SAMPLE_AES_NO_PACKET;
  if (encryptionType != RK_SAMPLE_ENCRYPTION_WHOLE_SAMPLE && encryptionType != RK_SAMPLE_ENCRYPTION_SUBSAMPLE) {
    return 0;
  }
  // The key tag is read before any early return below, even if this packet needs no record,
  // because later packets depend on it.
  for (int32_t i = 0; i < packet->sideDataCount; ++i) {
    const RkSideDataEntry& entry = packet->sideData[i];
    if (entry.type != RK_PKT_DATA_PRIVATE_TAGS) continue;
    if (!entry.data || entry.size < 1) break;
    RkPrivateTagInfo* tags = rkPrivateTagInfoFromSideData(entry.data, entry.size);
    if (!tags) break;
    for (int32_t slot = 0; slot < tags->count; ++slot) {
      const char* text = tags->tags[slot];
      // A slot without a zero byte inside its fixed size is passed over, since strstr would run
      // beyond it.
      const char* line = static_cast<const char*>(memchr(text, '\0', RK_PRIVATE_TAG_SLOT_SIZE)) ? strstr(text, "#EXT-X-KEY")
                                                                                                 : nullptr;
      if (!line) continue;
      // The slot may hold further lines; only the text up to the line break goes to the key
      // parser.
      const char* lineEnd = strpbrk(line, "\r\n");
      const std::string keyLine = lineEnd ? std::string(line, lineEnd) : std::string(line);
      const bool parsed = rkParseExtXKeyLine(keyLine.c_str(), &m_keyInfo);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kSampleAesParserTag, "Got EXT-X-KEY, packet index:%lld, parse ret:%s.",
                  static_cast<long long>(m_packetCount), parsed ? "true" : "false");
      if (!parsed) {
        // The tag copy is ours and has to be freed on this path as well as after the loop.
        free(tags);
        return RK_ERROR_DEMUX_SAMPLE_AES_BAD_KEY_LINE;
      }
      break;
    }
    free(tags);
    break;
  }
  ++m_packetCount;
  if (m_keyInfo.method != RK_EXT_X_KEY_METHOD_SAMPLE_AES && m_keyInfo.method != RK_EXT_X_KEY_METHOD_SAMPLE_SM4) {
    return 0;
  }
  // A packet that already has a record is left alone; going on would attach a second one.
  if (hasEncryptionSideData(packet)) return 0;
  if (encryptionType == RK_SAMPLE_ENCRYPTION_SUBSAMPLE) {
    if (codecId == RK_CODEC_ID_H264) {
      addAVCPacketEncryptionInfo(packet, m_keyInfo);
    } else if (codecId == RK_CODEC_ID_AAC) {
      addAACPacketEncryptionInfo(packet, m_keyInfo);
    }
    return 0;
  }
  return addEncryptionInfoForHwDecrypt(packet);
}
