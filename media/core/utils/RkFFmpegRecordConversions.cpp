// The record half of RkFFmpegWrapperUtils: packets, frames and codec
// parameters between FFmpeg and the core's C records, their side data, the
// small enumerations they carry, and FFmpeg's log delegate.
//
// Ownership: FFmpeg -> core takes a reference on the FFmpeg object and shares
// its buffers; core -> FFmpeg copies the payload into buffers the new FFmpeg
// object owns. Codec parameters and side data are always copied.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "media/core/utils/RkAudioSamples.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkEncryptionInfo.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkMemory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/encryption_info.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr const char* kFFmpegRecordConversionsTag = "RkFFmpegWrapperUtils";

// ------------------------------------------------ small enumerations
//
// Each pairs a core value with FFmpeg's symbol of the same meaning; values
// without a pair become the table's fallback in either direction.

struct EnumPair {
  // The tables below write these values as plain numbers, so a change to a core value must be
  // repeated in its table.
  int core;
  int av;
};

// Scans from the top and returns the first row with this core value. The caller picks the
// fallback, so one table can serve callers that want different defaults.
template <size_t N>
int toAv(const EnumPair (&table)[N], int core, int fallback) {
  for (const EnumPair& p : table) {
    if (p.core == core) return p.av;
  }
  return fallback;
}

// The same scan in the other direction. Most callers pass 0 as the fallback, media types and
// side-data kinds pass -1.
template <size_t N>
int toCore(const EnumPair (&table)[N], int av, int fallback) {
  for (const EnumPair& p : table) {
    if (p.av == av) return p.core;
  }
  return fallback;
}

// FFmpeg's unknown type has no row: it becomes -1 in the core, and a core value outside 0 to 5
// becomes AVMEDIA_TYPE_UNKNOWN.
constexpr EnumPair kMediaTypes[] = {
    {0, AVMEDIA_TYPE_VIDEO},    {1, AVMEDIA_TYPE_AUDIO},      {2, AVMEDIA_TYPE_DATA},
    {3, AVMEDIA_TYPE_SUBTITLE}, {4, AVMEDIA_TYPE_ATTACHMENT}, {5, AVMEDIA_TYPE_NB},
};

constexpr EnumPair kPictureTypes[] = {
    {1, AV_PICTURE_TYPE_I},  {2, AV_PICTURE_TYPE_P},  {3, AV_PICTURE_TYPE_B},  {4, AV_PICTURE_TYPE_S},
    {5, AV_PICTURE_TYPE_SI}, {6, AV_PICTURE_TYPE_SP}, {7, AV_PICTURE_TYPE_BI},
};

// The unknown field order has no row; the callers' fallbacks pair it with core value 0.
constexpr EnumPair kFieldOrders[] = {
    {1, AV_FIELD_PROGRESSIVE}, {2, AV_FIELD_TT}, {3, AV_FIELD_BB}, {4, AV_FIELD_TB}, {5, AV_FIELD_BT},
};

// AVCOL_RANGE_UNSPECIFIED has no row and travels as core value 0 by way of the fallbacks.
constexpr EnumPair kColorRanges[] = {
    {1, AVCOL_RANGE_MPEG},
    {2, AVCOL_RANGE_JPEG},
    {3, AVCOL_RANGE_NB},
};

// The numbers jump from 12 to 22, so a value between them finds no row. Such a value, like 0,
// becomes AVCOL_PRI_RESERVED0 on the way to FFmpeg and 0 on the way to the core.
constexpr EnumPair kColorPrimaries[] = {
    {1, AVCOL_PRI_BT709},     {2, AVCOL_PRI_UNSPECIFIED}, {3, AVCOL_PRI_RESERVED},  {4, AVCOL_PRI_BT470M},
    {5, AVCOL_PRI_BT470BG},   {6, AVCOL_PRI_SMPTE170M},   {7, AVCOL_PRI_SMPTE240M}, {8, AVCOL_PRI_FILM},
    {9, AVCOL_PRI_BT2020},    {10, AVCOL_PRI_SMPTE428},   {11, AVCOL_PRI_SMPTE431}, {12, AVCOL_PRI_SMPTE432},
    {22, AVCOL_PRI_EBU3213},  {23, AVCOL_PRI_NB},
};

// As with the primaries, 0 has no row and maps to AVCOL_TRC_RESERVED0 through the fallback;
// unspecified has its own number, 2, and is not the same as 0.
constexpr EnumPair kColorTransfers[] = {
    {1, AVCOL_TRC_BT709},         {2, AVCOL_TRC_UNSPECIFIED},  {3, AVCOL_TRC_RESERVED},
    {4, AVCOL_TRC_GAMMA22},       {5, AVCOL_TRC_GAMMA28},      {6, AVCOL_TRC_SMPTE170M},
    {7, AVCOL_TRC_SMPTE240M},     {8, AVCOL_TRC_LINEAR},       {9, AVCOL_TRC_LOG},
    {10, AVCOL_TRC_LOG_SQRT},     {11, AVCOL_TRC_IEC61966_2_4}, {12, AVCOL_TRC_BT1361_ECG},
    {13, AVCOL_TRC_IEC61966_2_1}, {14, AVCOL_TRC_BT2020_10},   {15, AVCOL_TRC_BT2020_12},
    {16, AVCOL_TRC_SMPTE2084},    {17, AVCOL_TRC_SMPTE428},    {18, AVCOL_TRC_ARIB_STD_B67},
    {19, AVCOL_TRC_NB},
};

// RGB has no row: FFmpeg's AVCOL_SPC_RGB reads as core value 0, and 0 turns back into RGB by the
// fallback. An unknown matrix also ends up as 0 and therefore as RGB.
constexpr EnumPair kColorSpaces[] = {
    {1, AVCOL_SPC_BT709},       {2, AVCOL_SPC_UNSPECIFIED},        {3, AVCOL_SPC_RESERVED},
    {4, AVCOL_SPC_FCC},         {5, AVCOL_SPC_BT470BG},            {6, AVCOL_SPC_SMPTE170M},
    {7, AVCOL_SPC_SMPTE240M},   {8, AVCOL_SPC_YCGCO},              {9, AVCOL_SPC_BT2020_NCL},
    {10, AVCOL_SPC_BT2020_CL},  {11, AVCOL_SPC_SMPTE2085},         {12, AVCOL_SPC_CHROMA_DERIVED_NCL},
    {13, AVCOL_SPC_CHROMA_DERIVED_CL}, {14, AVCOL_SPC_ICTCP},      {15, AVCOL_SPC_NB},
};

// An unspecified location has no row and is carried as 0.
constexpr EnumPair kChromaLocations[] = {
    {1, AVCHROMA_LOC_LEFT},       {2, AVCHROMA_LOC_CENTER}, {3, AVCHROMA_LOC_TOPLEFT}, {4, AVCHROMA_LOC_TOP},
    {5, AVCHROMA_LOC_BOTTOMLEFT}, {6, AVCHROMA_LOC_BOTTOM}, {7, AVCHROMA_LOC_NB},
};

// Packet flags a conversion carries: key frame, corrupt, discard.
constexpr EnumPair kPacketFlags[] = {
    {RK_PKT_FLAG_KEY, AV_PKT_FLAG_KEY},
    {RK_PKT_FLAG_CORRUPT, AV_PKT_FLAG_CORRUPT},
    {RK_PKT_FLAG_DISCARD, AV_PKT_FLAG_DISCARD},
};

// Packet side-data kinds the core pairs with FFmpeg's; only the last three
// are copied by the side-data steps. The private-tag kind of the original
// build has no FFmpeg counterpart here.
constexpr EnumPair kPacketSideDataKinds[] = {
    {RK_PKT_DATA_ENCRYPTION_INIT_INFO, AV_PKT_DATA_ENCRYPTION_INIT_INFO},
    {RK_PKT_DATA_ENCRYPTION_INFO, AV_PKT_DATA_ENCRYPTION_INFO},
    {RK_PKT_DATA_WEBVTT_IDENTIFIER, AV_PKT_DATA_WEBVTT_IDENTIFIER},
    {RK_PKT_DATA_WEBVTT_SETTINGS, AV_PKT_DATA_WEBVTT_SETTINGS},
    {RK_PKT_DATA_METADATA_UPDATE, AV_PKT_DATA_METADATA_UPDATE},
};

// Tells the two WebVTT kinds and metadata updates from the rest. The -1 that toCore gives for an
// unpaired kind fails here too, so callers need no separate test. Encryption info is left out
// because copyEncryptionInfo rebuilds it instead of copying its bytes.
bool isCopiedSideDataKind(int coreKind) {
  return coreKind == RK_PKT_DATA_WEBVTT_IDENTIFIER || coreKind == RK_PKT_DATA_WEBVTT_SETTINGS ||
         coreKind == RK_PKT_DATA_METADATA_UPDATE;
}

// The 28 layouts FFmpeg names; any other mask does not survive a conversion.
constexpr uint64_t kNamedLayouts[] = {
    AV_CH_LAYOUT_MONO,           AV_CH_LAYOUT_STEREO,       AV_CH_LAYOUT_2POINT1,       AV_CH_LAYOUT_2_1,
    AV_CH_LAYOUT_SURROUND,       AV_CH_LAYOUT_3POINT1,      AV_CH_LAYOUT_4POINT0,       AV_CH_LAYOUT_4POINT1,
    AV_CH_LAYOUT_2_2,            AV_CH_LAYOUT_QUAD,         AV_CH_LAYOUT_5POINT0,       AV_CH_LAYOUT_5POINT1,
    AV_CH_LAYOUT_5POINT0_BACK,   AV_CH_LAYOUT_5POINT1_BACK, AV_CH_LAYOUT_6POINT0,       AV_CH_LAYOUT_6POINT0_FRONT,
    AV_CH_LAYOUT_HEXAGONAL,      AV_CH_LAYOUT_6POINT1,      AV_CH_LAYOUT_6POINT1_BACK,  AV_CH_LAYOUT_6POINT1_FRONT,
    AV_CH_LAYOUT_7POINT0,        AV_CH_LAYOUT_7POINT0_FRONT, AV_CH_LAYOUT_7POINT1,      AV_CH_LAYOUT_7POINT1_WIDE,
    AV_CH_LAYOUT_7POINT1_WIDE_BACK, AV_CH_LAYOUT_OCTAGONAL, AV_CH_LAYOUT_HEXADECAGONAL, AV_CH_LAYOUT_STEREO_DOWNMIX,
};

// Flags are translated bit by bit, so combinations survive: key plus corrupt gives both core bits.
// FFmpeg bits without a row are dropped.
int packetFlagsToCore(int avFlags) {
  int flags = 0;
  for (const EnumPair& p : kPacketFlags) {
    if (avFlags & p.av) flags |= p.core;
  }
  return flags;
}

// The reverse of packetFlagsToCore, with the same three flags; other core bits are dropped.
int packetFlagsToAv(int coreFlags) {
  int flags = 0;
  for (const EnumPair& p : kPacketFlags) {
    if (coreFlags & p.core) flags |= p.av;
  }
  return flags;
}

// The core's mask of an FFmpeg layout: only native-order layouts have one.
uint64_t layoutMask(const AVChannelLayout& layout) {
  // The mask is one member of a union and holds a channel mask only in native order. In custom
  // order the same bytes hold a pointer, so they must not be read as a mask.
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

// FFmpeg's layout for a core mask and channel count: the mask when it is a
// named one, else just the count in unspecified order.
void setLayout(AVChannelLayout& layout, uint64_t mask, int channels) {
  // Frees whatever the layout held and zeroes it, so a layout with neither a usable mask nor a
  // count is left empty.
  av_channel_layout_uninit(&layout);
  mask = RkFFmpegWrapperUtils::checkChannelLayout(mask);
  // The channel count then comes from the mask and `channels` is not looked at. Mask 0x3 gives
  // native stereo, while mask 0 with 6 channels falls through to six channels in unspecified
  // order.
  if (mask != 0 && av_channel_layout_from_mask(&layout, mask) == 0) return;
  if (channels > 0) {
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = channels;
  }
}

// Release callback of records made by AVFrameToRkFrame. The opaque value is the AVFrame reference
// taken there; freeing it drops the hold on the planes, so the record's plane pointers must not be
// used afterwards.
void releaseAVFrame(void* opaque, uint8_t**, int32_t) {
  AVFrame* frame = static_cast<AVFrame*>(opaque);
  av_frame_free(&frame);
}

// Release callback of packets made by AVPacketToRkPacket. Its address also serves as a mark:
// MakeRkPacketWritable compares against it to learn that the user data is an AVPacket, so another
// callback must not be put in its place without changing that test.
void releaseAVPacket(void* userData, uint8_t*) {
  AVPacket* packet = static_cast<AVPacket*>(userData);
  av_packet_free(&packet);
}

// Gives back a record that has been through rkFrameReset, or null when there is no memory. Callers
// fill in only the fields that fit the media type.
RkFrame* newRecordFrame() {
  RkFrame* frame = rkFrameAlloc();
  if (frame) rkFrameReset(frame);
  return frame;
}

// Takes the encryption info through four forms: FFmpeg's side-data bytes, AVEncryptionInfo, the
// core record, and the core's byte form attached to the packet. Each failure ends the attempt
// without a report, leaving the packet without this entry.
void copyEncryptionInfo(const AVPacket* from, RkPacket* to) {
  size_t size = 0;
  const uint8_t* data = av_packet_get_side_data(from, AV_PKT_DATA_ENCRYPTION_INFO, &size);
  if (!data || size == 0) return;
  AVEncryptionInfo* info = av_encryption_info_get_side_data(data, size);
  if (!info) return;
  // The buffers are sized from the same fields that give the lengths of the copies below, so the
  // sizes in the record and the bytes copied agree.
  RkEncryptionInfo* record = createRkEncryptionInfo(info->subsample_count, info->key_id_size, info->iv_size);
  if (record) {
    record->scheme = info->scheme;
    record->cryptByteBlock = info->crypt_byte_block;
    record->skipByteBlock = info->skip_byte_block;
    memcpy(record->keyId, info->key_id, info->key_id_size);
    memcpy(record->iv, info->iv, info->iv_size);
    for (uint32_t i = 0; i < info->subsample_count; ++i) {
      record->subsamples[i].clearBytes = info->subsamples[i].bytes_of_clear_data;
      record->subsamples[i].protectedBytes = info->subsamples[i].bytes_of_protected_data;
    }
    size_t sideSize = 0;
    uint8_t* side = createSideDataFromRkEncryptionInfo(record, &sideSize);
    if (side && sideSize > 0 && sideSize <= kRkMaxAllocSize &&
        addRkPacketSideData(to, RK_PKT_DATA_ENCRYPTION_INFO, side, static_cast<int32_t>(sideSize)) == 0) {
      // On success the packet holds the buffer. Clearing the pointer turns the free below into a
      // no-op; without it the packet would be left with freed memory.
      side = nullptr;
    }
    free(side);
    freeRkEncryptionInfo(record);
  }
  av_encryption_info_free(info);
}

// Computes value x num x 1000000 / den, rounding toward minus infinity. With a 1/90000 time base
// 3003 gives 33366 and -3003 gives -33367. The numerator is widened first, so its product with
// 1000000 does not overflow an int.
int64_t ffmpegRecordConversionsToMicroseconds(int64_t value, int timeBaseNum, int timeBaseDen) {
  // The missing-timestamp marker is a reserved number, not a time, and has to be translated before
  // any scaling.
  if (value == AV_NOPTS_VALUE) return RK_NOPTS;
  return av_rescale_rnd(value, static_cast<int64_t>(timeBaseNum) * 1000000, timeBaseDen, AV_ROUND_DOWN);
}

}  // namespace

// ------------------------------------------------------------ enumerations

int RkFFmpegWrapperUtils::AVMediaTypeToRkMediaType(int avMediaType) { return toCore(kMediaTypes, avMediaType, -1); }

// Core numbers outside the table give AVMEDIA_TYPE_UNKNOWN.
int RkFFmpegWrapperUtils::RkMediaTypeToAVMediaType(int rkMediaType) {
  return toAv(kMediaTypes, rkMediaType, AVMEDIA_TYPE_UNKNOWN);
}

// Returns the mask unchanged when it equals a named layout, else 0. The whole mask must match:
// stereo 0x3 passes, but front left alone, 0x1, gives 0. Both directions of conversion go through
// this test.
uint64_t RkFFmpegWrapperUtils::checkChannelLayout(uint64_t channelLayout) {
  for (uint64_t named : kNamedLayouts) {
    if (named == channelLayout) return channelLayout;
  }
  return 0;
}

std::string RkFFmpegWrapperUtils::AVErrorToString(int avError) {
  char text[64] = {0};
  // A negative result means FFmpeg has no text for the code; its number is then printed instead,
  // as in "unDef:-12345".
  if (av_strerror(avError, text, sizeof(text)) < 0) {
    snprintf(text, sizeof(text), "unDef:%d", avError);
  }
  return text;
}

// ----------------------------------------------------------------- frames

int rkAVPixelFormatPlaneCount(int avPixelFormat) {
  const auto format = static_cast<AVPixelFormat>(avPixelFormat);
  // A number that is no pixel format has no descriptor and counts as 0 planes.
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc) return 0;
  const int count = av_pix_fmt_count_planes(format);
  if (count <= 0) return 0;
  // FFmpeg counts only planes that hold components. A palette sits in the data pointer after them,
  // so PAL8 counts as 1 + 1 = 2, and the record gets the palette pointer as well.
  return (desc->flags & AV_PIX_FMT_FLAG_PAL) ? count + 1 : count;
}

// Makes a record whose planes point into a new reference to the FFmpeg frame. The source stays the
// caller's and may be released at once. Until the release callback is set near the end, nothing
// else owns `held`, so each early return has to free it.
RkFrame* RkFFmpegWrapperUtils::AVFrameToRkFrame(const AVFrame* source) {
  if (!source) return nullptr;
  AVFrame* held = av_frame_alloc();
  if (!held) return nullptr;
  if (av_frame_ref(held, source) < 0) {
    // No data, but the description of the frame stays readable.
    held->format = source->format;
    // av_frame_copy_props leaves out the format, the dimensions, the sample count and the channel
    // layout, so these are copied by hand.
    held->width = source->width;
    held->height = source->height;
    held->nb_samples = source->nb_samples;
    av_channel_layout_copy(&held->ch_layout, &source->ch_layout);
    av_frame_copy_props(held, source);
  }

  RkFrame* frame = nullptr;
  // The kind is decided by the dimensions, as an AVFrame carries no media type: a positive width
  // and height means video, anything else is tried as audio.
  if (held->width > 0 && held->height > 0) {
    const int planes = rkAVPixelFormatPlaneCount(held->format);
    frame = newRecordFrame();
    if (!frame) {
      av_frame_free(&held);
      return nullptr;
    }
    frame->mediaType = 0;
    frame->width = held->width;
    frame->height = held->height;
    frame->format = AVPixelFormatToRkPixelFormat(held->format);
    // Copies at most RK_FRAME_MAX_DATA_POINTERS planes, the size of the record's arrays. An
    // unknown pixel format has 0 planes and copies none.
    for (int i = 0; i < planes && i < RK_FRAME_MAX_DATA_POINTERS; ++i) {
      frame->data[i] = held->data[i];
      frame->linesize[i] = held->linesize[i];
    }
    frame->planes = frame->data;
    frame->planeCount = planes;
    frame->pictureType = toCore(kPictureTypes, held->pict_type, 0);
    frame->aspectNum = held->sample_aspect_ratio.num;
    frame->aspectDen = held->sample_aspect_ratio.den;
    frame->colorRange = toCore(kColorRanges, held->color_range, 0);
    frame->colorPrimaries = toCore(kColorPrimaries, held->color_primaries, 0);
    frame->colorTransfer = toCore(kColorTransfers, held->color_trc, 0);
    frame->colorSpace = toCore(kColorSpaces, held->colorspace, 0);
    frame->chromaLocation = toCore(kChromaLocations, held->chroma_location, 0);
    frame->cropTop = static_cast<uint32_t>(held->crop_top);
    frame->cropBottom = static_cast<uint32_t>(held->crop_bottom);
    frame->cropLeft = static_cast<uint32_t>(held->crop_left);
    frame->cropRight = static_cast<uint32_t>(held->crop_right);
  } else {
    const int channels = held->ch_layout.nb_channels;
    // Neither a picture nor sound: there is nothing to describe, so the reference is dropped and
    // the result is null.
    if (held->nb_samples <= 0 || channels <= 0) {
      av_frame_free(&held);
      return nullptr;
    }
    frame = newRecordFrame();
    if (!frame) {
      av_frame_free(&held);
      return nullptr;
    }
    // Planar audio has one plane for each channel, interleaved audio a single one for all: stereo
    // FLTP gives 2, stereo S16 gives 1.
    const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(held->format)) ? channels : 1;
    frame->mediaType = 1;
    frame->format = AVSampleFormatToRkSampleFormat(held->format);
    frame->samples = held->nb_samples;
    frame->channels = channels;
    // FFmpeg gives audio planes one common size and stores it in the first entry only.
    frame->linesize[0] = held->linesize[0];
    for (int i = 0; i < planes && i < RK_FRAME_MAX_DATA_POINTERS; ++i) frame->data[i] = held->extended_data[i];
    // Beyond eight planes the record shows FFmpeg's own plane array, which
    // lives as long as the record holds the FFmpeg frame.
    frame->planes = planes > RK_FRAME_MAX_DATA_POINTERS ? held->extended_data : frame->data;
    frame->planeCount = planes;
    frame->sampleRate = held->sample_rate;
    // Custom, unspecified and unnamed layouts give 0 here; `channels` still holds the true count.
    frame->channelLayout = checkChannelLayout(layoutMask(held->ch_layout));
  }
  // Times are copied in the units the frame came with. Unlike AVPacketToRkPacket, this method
  // takes no time base and does not convert to microseconds.
  frame->pts = held->pts;
  frame->dts = held->pkt_dts;
  frame->duration = held->pkt_duration;
  frame->packetSize = held->pkt_size;
  // From here the record is responsible for `held`, which goes away when releaseAVFrame runs.
  frame->releaseCallback = &releaseAVFrame;
  frame->releaseOpaque = held;
  if (frame->ownership) frame->ownership->ownsData = 0;
  return frame;
}

// Builds an FFmpeg frame with buffers of its own, so the record may be released afterwards. Media
// type 0 copies a picture and 1 copies samples; any other type returns a frame with properties but
// no data. Null means no source, an unmapped format or a failed allocation.
AVFrame* RkFFmpegWrapperUtils::RkFrameToAVFrame(const RkFrame* source) {
  if (!source) return nullptr;
  AVFrame* frame = av_frame_alloc();
  if (!frame) return nullptr;
  // These strides are set before av_frame_get_buffer, which keeps a nonzero first stride and works
  // out its own only when that entry is 0.
  for (int i = 0; i < RK_FRAME_MAX_DATA_POINTERS; ++i) frame->linesize[i] = source->linesize[i];
  frame->width = source->width;
  frame->height = source->height;
  frame->nb_samples = source->samples;
  if (source->mediaType == 0) {
    frame->format = RkPixelFormatToAVPixelFormat(source->format);
  } else if (source->mediaType == 1) {
    frame->format = RkSampleFormatToAVSampleFormat(source->format);
  }
  frame->key_frame = source->pictureType == 1 ? 1 : 0;
  frame->pict_type = static_cast<AVPictureType>(toAv(kPictureTypes, source->pictureType, AV_PICTURE_TYPE_NONE));
  frame->sample_aspect_ratio = AVRational{source->aspectNum, source->aspectDen};
  frame->color_range = static_cast<AVColorRange>(toAv(kColorRanges, source->colorRange, AVCOL_RANGE_UNSPECIFIED));
  frame->color_primaries =
      static_cast<AVColorPrimaries>(toAv(kColorPrimaries, source->colorPrimaries, AVCOL_PRI_RESERVED0));
  frame->color_trc =
      static_cast<AVColorTransferCharacteristic>(toAv(kColorTransfers, source->colorTransfer, AVCOL_TRC_RESERVED0));
  frame->colorspace = static_cast<AVColorSpace>(toAv(kColorSpaces, source->colorSpace, AVCOL_SPC_RGB));
  frame->chroma_location =
      static_cast<AVChromaLocation>(toAv(kChromaLocations, source->chromaLocation, AVCHROMA_LOC_UNSPECIFIED));
  frame->crop_top = source->cropTop;
  frame->crop_bottom = source->cropBottom;
  frame->crop_left = source->cropLeft;
  frame->crop_right = source->cropRight;
  frame->pts = source->pts;
  frame->pkt_dts = source->dts;
  frame->sample_rate = source->sampleRate;
  setLayout(frame->ch_layout, source->channelLayout, source->channels);
  frame->pkt_duration = source->duration;
  frame->pkt_size = source->packetSize;

  if (source->mediaType == 0) {
    // A missing or negative first stride cannot size a buffer, so all are cleared and FFmpeg
    // computes them with an alignment of 4. The copy below still reads the source by its own
    // strides.
    if (frame->linesize[0] <= 0) memset(frame->linesize, 0, sizeof(frame->linesize));
    // An unmapped core format arrives as AV_PIX_FMT_NONE, which is -1, and ends the conversion
    // here.
    if (frame->format < 0 || av_frame_get_buffer(frame, 4) < 0) {
      av_frame_free(&frame);
      return nullptr;
    }
    // Copies row by row with a stride for each side, so source and target may be padded
    // differently.
    av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(source->data), source->linesize,
                  static_cast<AVPixelFormat>(frame->format), source->width, source->height);
  } else if (source->mediaType == 1) {
    // The plane pointers and the channel count are checked before allocating because the copy
    // below depends on both. Alignment 1 asks for sample buffers without extra padding.
    if (frame->format < 0 || !source->planes || source->channels <= 0 || av_frame_get_buffer(frame, 1) < 0) {
      av_frame_free(&frame);
      return nullptr;
    }
    // Goes through extended_data and planes, not the data arrays, because planar audio with more
    // than eight channels has planes those arrays cannot hold. The format passed is the core's,
    // not FFmpeg's.
    rkSamplesCopy(frame->extended_data, source->planes, source->samples, source->channels, source->format);
  }
  return frame;
}

// ---------------------------------------------------------------- packets

RkPacket* RkFFmpegWrapperUtils::AVPacketToRkPacket(const AVPacket* source, int mediaType, int timeBaseNum,
                                                   int timeBaseDen) {
  // A packet without payload, such as one carrying only side data, gives null. `mediaType` is
  // FFmpeg's number, and the time base is that of the packet's timestamps.
  if (!source || !source->data || source->size <= 0) return nullptr;
  AVPacket* held = av_packet_alloc();
  if (!held) return nullptr;
  // Takes a reference of its own, so the caller may unref the source straight after. FFmpeg copies
  // the payload here if the source is not reference counted.
  if (av_packet_ref(held, source) < 0 || !held->data || held->size <= 0) {
    av_packet_free(&held);
    return nullptr;
  }
  RkPacket* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  if (!packet) {
    av_packet_free(&held);
    return nullptr;
  }
  // malloc leaves the memory undefined, so this must run before any field is set or read.
  rkPacketInit(packet);
  packet->data = held->data;
  packet->size = held->size;
  // From here `held` belongs to the record, and the method has no failing path left on which it
  // would have to free it.
  packet->releaseCallback = &releaseAVPacket;
  packet->releaseUserData = held;
  if (packet->ownership) packet->ownership->ownsData = 0;
  packet->mediaType = AVMediaTypeToRkMediaType(mediaType);
  packet->streamIndex = held->stream_index;
  packet->flags = packetFlagsToCore(held->flags);
  packet->position = held->pos;

  static std::once_flag privateTagsNote;
  // Logged once in the life of the process, not for every packet.
  std::call_once(privateTagsNote, [] {
    RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, kFFmpegRecordConversionsTag,
                "packets carry no private tags with this FFmpeg build\n");
  });
  // Both steps read the held reference and their failures do not stop the conversion: the packet
  // is returned with whatever side data could be attached.
  copyEncryptionInfo(held, packet);
  CopyWebVTTSideDataFromAVPacket(held, packet);

  // Core packets carry microseconds, so the three times are rescaled here. With time base 1/1000 a
  // pts of 40 becomes 40000.
  packet->pts = ffmpegRecordConversionsToMicroseconds(held->pts, timeBaseNum, timeBaseDen);
  packet->dts = ffmpegRecordConversionsToMicroseconds(held->dts, timeBaseNum, timeBaseDen);
  packet->duration = ffmpegRecordConversionsToMicroseconds(held->duration, timeBaseNum, timeBaseDen);
  return packet;
}

// Copies the payload into a new FFmpeg packet. Times are passed on as they stand in the record,
// without scaling, so a packet from AVPacketToRkPacket comes back in microseconds and not in its
// first time base. Encryption info is not carried over.
AVPacket* RkFFmpegWrapperUtils::RkPacketToAVPacket(const RkPacket* source) {
  if (!source || !source->data || source->size <= 0) return nullptr;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return nullptr;
  // Allocates the payload plus FFmpeg's zeroed input padding, so only the payload itself has to be
  // copied.
  if (av_new_packet(packet, source->size) < 0) {
    av_packet_free(&packet);
    return nullptr;
  }
  memcpy(packet->data, source->data, source->size);
  packet->pts = source->pts;
  packet->dts = source->dts;
  packet->stream_index = source->streamIndex;
  packet->flags = packetFlagsToAv(source->flags);
  packet->duration = source->duration;
  packet->pos = source->position;
  CopyWebVTTSideDataFromRkPacket(source, packet);
  return packet;
}

// Copies the kinds that isCopiedSideDataKind accepts, in FFmpeg's order, and skips the rest. It
// stops at the first failure; entries attached before that stay on the target, and the error code
// does not tell how many there are.
int RkFFmpegWrapperUtils::CopyWebVTTSideDataFromAVPacket(const AVPacket* source, RkPacket* target) {
  if (!target || !source) return RK_ERROR_GENERAL_INVALID_ARG;
  for (int i = 0; i < source->side_data_elems; ++i) {
    const AVPacketSideData& side = source->side_data[i];
    const int kind = toCore(kPacketSideDataKinds, side.type, -1);
    if (!isCopiedSideDataKind(kind)) continue;
    uint8_t* copy = nullptr;
    // An entry that is empty or above the allocation limit leaves `copy` null and ends the loop
    // with the same error as a failed allocation.
    if (side.size >= 1 && side.size <= kRkMaxAllocSize) copy = static_cast<uint8_t*>(rkMallocz(side.size));
    if (!copy) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegRecordConversionsTag, "Failed to rkMallocz sidedata.");
      return RK_ERROR_GENERAL_NO_MEMORY;
    }
    memcpy(copy, side.data, side.size);
    // The packet keeps the buffer when this returns 0. On any other result it is still ours and
    // has to be freed.
    if (addRkPacketSideData(target, kind, copy, static_cast<int32_t>(side.size)) != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegRecordConversionsTag, "Failed to addRkPacketSideData");
      free(copy);
      return RK_ERROR_GENERAL_INVALID_ARG;
    }
  }
  return 0;
}

// The opposite direction, for the same kinds. Entries without data are skipped and do not count as
// an error. A failure part way leaves the entries already added on the target.
int RkFFmpegWrapperUtils::CopyWebVTTSideDataFromRkPacket(const RkPacket* source, AVPacket* target) {
  if (!source || !target) return RK_ERROR_GENERAL_INVALID_ARG;
  for (int i = 0; i < source->sideDataCount; ++i) {
    const RkSideDataEntry& entry = source->sideData[i];
    if (!isCopiedSideDataKind(entry.type) || !entry.data || entry.size <= 0) continue;
    // The fallback is not reached: all kinds that pass the test above have a row in the table.
    const auto kind = static_cast<AVPacketSideDataType>(toAv(kPacketSideDataKinds, entry.type, -1));
    // FFmpeg allocates the entry and attaches it to the target in one step, so the buffer belongs
    // to the packet already and only has to be filled.
    uint8_t* data = av_packet_new_side_data(target, kind, entry.size);
    if (!data) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFFmpegRecordConversionsTag, "av_packet_new_side_data failed.");
      return RK_ERROR_GENERAL_NO_MEMORY;
    }
    memcpy(data, entry.data, entry.size);
  }
  return 0;
}

// ------------------------------------------------------- codec parameters

AVCodecParameters* RkFFmpegWrapperUtils::RkCodecParametersToAVCodecParameters(const RkCodecParameters* source) {
  // The result is the caller's to free with avcodec_parameters_free; it shares nothing with the
  // source.
  if (!source) return nullptr;
  AVCodecParameters* params = avcodec_parameters_alloc();
  if (!params) return nullptr;
  params->codec_type = static_cast<AVMediaType>(RkMediaTypeToAVMediaType(source->mediaType));
  params->codec_id = static_cast<AVCodecID>(RkCodecIdToAVCodecId(source->codecId));
  params->codec_tag = source->codecTag;
  // One field holds either a sample or a pixel format. Only media type 1 is read as audio; all
  // other types, subtitles and data included, go through the pixel table.
  params->format = source->mediaType == 1 ? RkSampleFormatToAVSampleFormat(source->format)
                                          : RkPixelFormatToAVPixelFormat(source->format);
  params->bit_rate = source->bitRate;
  params->bits_per_coded_sample = source->bitsPerCodedSample;
  params->bits_per_raw_sample = source->bitsPerRawSample;
  params->profile = source->profile;
  params->level = source->level;
  params->width = source->width;
  params->height = source->height;
  params->sample_aspect_ratio = AVRational{source->aspectNum, source->aspectDen};
  params->field_order = static_cast<AVFieldOrder>(toAv(kFieldOrders, source->fieldOrder, AV_FIELD_UNKNOWN));
  params->color_range = static_cast<AVColorRange>(toAv(kColorRanges, source->colorRange, AVCOL_RANGE_UNSPECIFIED));
  params->color_primaries =
      static_cast<AVColorPrimaries>(toAv(kColorPrimaries, source->colorPrimaries, AVCOL_PRI_RESERVED0));
  params->color_trc =
      static_cast<AVColorTransferCharacteristic>(toAv(kColorTransfers, source->colorTransfer, AVCOL_TRC_RESERVED0));
  params->color_space = static_cast<AVColorSpace>(toAv(kColorSpaces, source->colorSpace, AVCOL_SPC_RGB));
  params->chroma_location =
      static_cast<AVChromaLocation>(toAv(kChromaLocations, source->chromaLocation, AVCHROMA_LOC_UNSPECIFIED));
  params->video_delay = source->videoDelay;
  // Named masks give a native layout, others keep just the channel count.
  setLayout(params->ch_layout, source->channelLayout, source->channels);
  params->sample_rate = source->sampleRate;
  params->block_align = source->blockAlign;
  params->frame_size = source->frameSize;
  params->initial_padding = source->initialPadding;
  params->trailing_padding = source->trailingPadding;
  params->seek_preroll = source->seekPreroll;

  if (source->extradata && source->extradataSize > 0) {
    // FFmpeg requires zeroed padding behind extradata because its bit readers may run past the
    // end. It must come from FFmpeg's allocator, as avcodec_parameters_free releases it.
    params->extradata = static_cast<uint8_t*>(av_mallocz(source->extradataSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!params->extradata) {
      avcodec_parameters_free(&params);
      return nullptr;
    }
    memcpy(params->extradata, source->extradata, source->extradataSize);
    // The size counts the payload alone, without the padding.
    params->extradata_size = source->extradataSize;
  }
  return params;
}

RkCodecParameters* RkFFmpegWrapperUtils::AVCodecParametersToRkCodecParameters(const AVCodecParameters* source,
                                                                              int defaultAspectNum,
                                                                              int defaultAspectDen) {
  // Unmapped codecs and formats do not fail the conversion: they become the core's "none" values,
  // and the caller has to check for them.
  if (!source) return nullptr;
  RkCodecParameters* params = rkCodecParametersAlloc();
  if (!params) return nullptr;
  params->mediaType = AVMediaTypeToRkMediaType(source->codec_type);
  params->codecId = AVCodecIdToRkCodecId(source->codec_id);
  params->codecTag = source->codec_tag;
  params->format = source->codec_type == AVMEDIA_TYPE_AUDIO ? AVSampleFormatToRkSampleFormat(source->format)
                                                            : AVPixelFormatToRkPixelFormat(source->format);
  params->bitRate = source->bit_rate;
  params->bitsPerCodedSample = source->bits_per_coded_sample;
  params->bitsPerRawSample = source->bits_per_raw_sample;
  params->profile = source->profile;
  params->level = source->level;
  params->width = source->width;
  params->height = source->height;
  // A numerator of 0 is FFmpeg's way of saying the aspect ratio is unknown. With defaults 1 and 1,
  // a source of 0:1 becomes 1:1, while 16:11 is kept.
  if (source->sample_aspect_ratio.num == 0) {
    params->aspectNum = defaultAspectNum;
    params->aspectDen = defaultAspectDen;
  } else {
    params->aspectNum = source->sample_aspect_ratio.num;
    params->aspectDen = source->sample_aspect_ratio.den;
  }
  params->fieldOrder = toCore(kFieldOrders, source->field_order, 0);
  params->colorRange = toCore(kColorRanges, source->color_range, 0);
  params->colorPrimaries = toCore(kColorPrimaries, source->color_primaries, 0);
  params->colorTransfer = toCore(kColorTransfers, source->color_trc, 0);
  params->colorSpace = toCore(kColorSpaces, source->color_space, 0);
  params->chromaLocation = toCore(kChromaLocations, source->chroma_location, 0);
  params->videoDelay = source->video_delay;
  // The mask may come out as 0 for an unnamed layout, so readers should take the channel count
  // from `channels`.
  params->channelLayout = checkChannelLayout(layoutMask(source->ch_layout));
  params->channels = source->ch_layout.nb_channels;
  params->sampleRate = source->sample_rate;
  params->blockAlign = source->block_align;
  params->frameSize = source->frame_size;
  params->initialPadding = source->initial_padding;
  params->trailingPadding = source->trailing_padding;
  params->seekPreroll = source->seek_preroll;

  // Extradata above the allocation limit is left out and the parameters are still returned; a
  // failed allocation below gives null instead.
  if (source->extradata && source->extradata_size > 0 &&
      static_cast<size_t>(source->extradata_size) <= kRkMaxAllocSize) {
    // Holds exactly the source's bytes, with no padding. The padding FFmpeg needs is added again
    // by the conversion back.
    params->extradata = static_cast<uint8_t*>(rkMallocz(source->extradata_size));
    if (!params->extradata) {
      rkCodecParametersFree(&params);
      return nullptr;
    }
    memcpy(params->extradata, source->extradata, source->extradata_size);
    params->extradataSize = source->extradata_size;
  }
  return params;
}

// -------------------------------------------------------------- logging

void rkFFmpegLogCallbackDelegate(void* /*context*/, int level, const char* format, va_list args) {
  // Lower numbers are more severe. FFmpeg levels are matched exactly, so those not listed below,
  // verbose and trace among them, stay at 4.
  int coreLevel = 4;
  if (level == AV_LOG_PANIC || level == AV_LOG_FATAL || level == AV_LOG_ERROR) {
    coreLevel = 0;
  } else if (level == AV_LOG_WARNING) {
    coreLevel = 1;
  } else if (level == AV_LOG_INFO) {
    coreLevel = 2;
  } else if (level == AV_LOG_DEBUG) {
    coreLevel = 3;
  }
  // Filters before formatting, which keeps unwanted messages cheap. `args` is untouched on this
  // path.
  if (coreLevel > rkGetCoreLogLevel()) return;

  // Shorter than `line` by 50 bytes, which leaves room for the "(level:N)" prefix and a line feed.
  // Longer messages are cut off.
  char message[1998] = {0};
  if (format) {
    vsnprintf(message, sizeof(message), format, args);
  } else {
    snprintf(message, sizeof(message), "%s", "rkFFmpegLogCallbackDelegate fmt is NULL");
  }
  char line[2048] = {0};
  snprintf(line, sizeof(line), "(level:%d)%s", level, message);
  // Adds a line feed only when the text has none anywhere, not just at its end. The search may
  // cover the whole array because it was zero-filled.
  if (!memchr(line, '\n', sizeof(line))) {
    const size_t length = strlen(line);
    // Overwrites the terminating zero; the byte after it is still zero from the initialization,
    // and the length test makes sure there is such a byte.
    if (length + 1 < sizeof(line)) line[length] = '\n';
  }
  // The finished text goes in as an argument, not as the format, since it may contain percent
  // signs.
  rkCoreLog(coreLevel, __FILE__, __LINE__, "rkFFmpegLogCallbackDelegate", "RkFFmpegLib", "%s", line);
}

// Makes the payload writable by one of three ways: FFmpeg's own copy-on-write for packets that
// hold an AVPacket, nothing for a buffer the record owns alone, and a fresh copy for the rest. On
// failure the packet keeps its old data.
int RkFFmpegWrapperUtils::MakeRkPacketWritable(RkPacket* packet) {
  if (!packet || !packet->data || packet->size <= 0) return RK_ERROR_GENERAL_INVALID_ARG;
  if (packet->releaseCallback == &releaseAVPacket) {
    // FFmpeg copies only when another holder shares the buffer.
    AVPacket* held = static_cast<AVPacket*>(packet->releaseUserData);
    if (av_packet_make_writable(held) < 0) return RK_ERROR_GENERAL_NO_MEMORY;
    // FFmpeg may have moved the payload to a new buffer, so the record's pointer has to be read
    // again.
    packet->data = held->data;
    return 0;
  }
  const bool recordShared = packet->ownership && packet->ownership->refCount && packet->ownership->refCount->count > 1;
  // Already owned and held by this record only: no copy is needed.
  if (packet->ownership && packet->ownership->ownsData == 1 && !recordShared) return 0;
  uint8_t* copy = static_cast<uint8_t*>(rkMallocz(static_cast<size_t>(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!copy) return RK_ERROR_GENERAL_NO_MEMORY;
  memcpy(copy, packet->data, packet->size);
  // Must come after the copy, because the callback may free the bytes just read, and before `data`
  // is replaced, because it is handed the old pointer.
  if (packet->releaseCallback) packet->releaseCallback(packet->releaseUserData, packet->data);
  // Cleared so that the old buffer is not released a second time with the packet.
  packet->releaseCallback = nullptr;
  packet->releaseUserData = nullptr;
  packet->data = copy;
  if (packet->ownership) packet->ownership->ownsData = 1;
  return 0;
}
