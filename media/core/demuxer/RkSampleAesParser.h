// Marks packets of HLS streams encrypted with SAMPLE-AES or SAMPLE-SM4 for the
// decryptor: follows the #EXT-X-KEY tags that ride on packets and attaches the
// encryption record (packet side data) of each H.264 or ADTS AAC packet.
#pragma once

#include <cstdint>

#include "media/core/utils/RkExtXKeyInfo.h"

struct RkPacket;

// How the demuxer's owner wants packets marked (the clip's DRM type).
enum RkSampleEncryptionType : int32_t {
  // One whole-sample record per video packet, for a hardware decryptor.
  RK_SAMPLE_ENCRYPTION_WHOLE_SAMPLE = 2,
  // Subsample maps of H.264 and ADTS AAC packets.
  RK_SAMPLE_ENCRYPTION_SUBSAMPLE = 3,
};

class RkSampleAesParser {
 public:
  virtual ~RkSampleAesParser() = default;

  // Result 0, RK_ERROR_DEMUX_SAMPLE_AES_NO_PACKET for a null packet,
  // RK_ERROR_DEMUX_SAMPLE_AES_BAD_KEY_LINE for a key line that does not parse.
  // Failures of the per-codec maps are logged and end there.
  int addEncryptionInfo(int32_t encryptionType, int32_t codecId, RkPacket* packet);

  const RkExtXKeyInfo& keyInfo() const { return m_keyInfo; }
  int64_t packetCount() const { return m_packetCount; }

 private:
  int addEncryptionInfoForHwDecrypt(RkPacket* packet);

  RkExtXKeyInfo m_keyInfo;
  int64_t m_packetCount = 0;
};

// Unescapes the long slices of an H.264 packet in place (the payload is made
// writable first) and attaches their subsample map.
int addAVCPacketEncryptionInfo(RkPacket* packet, const RkExtXKeyInfo& keyInfo);
// Attaches the subsample map of the ADTS frames of an AAC packet.
int addAACPacketEncryptionInfo(RkPacket* packet, const RkExtXKeyInfo& keyInfo);
// The next 00 00 01 in [from, end), moved back over one preceding zero that
// lies in the range (a four-byte start code); `end` when there is none.
const uint8_t* rkFindStartCode(const uint8_t* from, const uint8_t* end);
