#pragma once

// The plain C records that travel between the stages of the media core and
// across the libraries that share them (core, API, multi-process, renderer):
// packets, frames and codec parameters, with their reference counts and side
// data. Everything is allocated with malloc and released with free, so any
// module may release what another one created. No FFmpeg header here: the
// conversions live in RkFFmpegWrapperUtils.

#include <pthread.h>

#include <cstdint>

#include "media/core/utils/RkTimeUtils.h"  // RK_NOPTS, the unknown time

class IRkVideoDevice;

#define RK_FRAME_MAX_DATA_POINTERS 8
#define RK_FRAME_MAX_SIDE_DATA 2
#define RK_PACKET_MAX_SIDE_DATA 7
#define RK_CODEC_PARAMS_MAX_NALUS 60
#define RK_CODEC_PARAMS_MAX_PARAM_SETS 20

// Packet flags.
#define RK_PKT_FLAG_KEY 0x1
#define RK_PKT_FLAG_CORRUPT 0x2
#define RK_PKT_FLAG_DISCARD 0x4
#define RK_PKT_FLAG_DISPOSABLE 0x10
#define RK_PKT_FLAG_LIBRARY_PASSED 0x1000
#define RK_PKT_FLAG_HLS_DISCONTINUITY 0x2000
#define RK_PKT_FLAG_HLS_PROGRAM_CHANGE 0x4000
#define RK_PKT_FLAG_IDR 0x8000
#define RK_PKT_FLAG_HLS_STREAM_CHANGE 0x20000
// The bits a packet converted from the demuxing library keeps.
#define RK_PKT_FLAG_CONVERTED_MASK 0x3007

// Frame side-data types.
#define RK_FRAME_DATA_HDR10_STATIC_METADATA 0
#define RK_FRAME_DATA_HDR_VIVID_DYNAMIC_METADATA 1
#define RK_HDR10_STATIC_METADATA_SIZE 28

// Packet side-data types.
#define RK_PKT_DATA_ENCRYPTION_INIT_INFO 0
#define RK_PKT_DATA_ENCRYPTION_INFO 1
#define RK_PKT_DATA_PRIVATE_TAGS 2
#define RK_PKT_DATA_SEI_LIST 3
#define RK_PKT_DATA_WEBVTT_IDENTIFIER 4
#define RK_PKT_DATA_WEBVTT_SETTINGS 5
#define RK_PKT_DATA_METADATA_UPDATE 6

extern "C" {

typedef struct RkRefCountBlock {
  int32_t count;
  pthread_mutex_t mutex;  // recursive
} RkRefCountBlock;

typedef struct RkOwnershipBlock {
  RkRefCountBlock* refCount;
  // 1: the record owns its payload and frees it on the last release.
  int32_t ownsData;
} RkOwnershipBlock;

typedef struct RkSideDataEntry {
  uint8_t* data;
  int32_t size;
  int32_t type;
} RkSideDataEntry;

typedef void (*RkFrameFreeCallback)(void* userData, uint8_t* firstPlane);
typedef void (*RkFrameReleaseCallback)(void* opaque, uint8_t** planes, int32_t planeCount);
typedef void (*RkPacketReleaseCallback)(void* userData, uint8_t* data);

typedef struct RkFrame {
  int32_t mediaType;
  uint8_t* data[RK_FRAME_MAX_DATA_POINTERS];
  int32_t linesize[RK_FRAME_MAX_DATA_POINTERS];
  uint8_t** planes;
  int32_t planeCount;
  int32_t format;
  int32_t reserved0;
  int64_t pts;
  int64_t dts;
  IRkVideoDevice* videoDevice;  // not owned
  int64_t duration;
  int32_t packetSize;
  RkSideDataEntry** sideData;
  int32_t sideDataCount;
  int32_t width;
  int32_t height;
  int32_t pictureType;
  int32_t aspectNum;
  int32_t aspectDen;
  int32_t colorRange;
  int32_t colorPrimaries;
  int32_t colorTransfer;
  int32_t colorSpace;
  int32_t chromaLocation;
  uint32_t cropTop;
  uint32_t cropBottom;
  uint32_t cropLeft;
  uint32_t cropRight;
  int32_t rotation;
  int32_t samples;
  int32_t sampleRate;
  uint64_t channelLayout;
  int32_t channels;
  RkFrameFreeCallback freeCallback;
  void* freeUserData;
  RkFrameReleaseCallback releaseCallback;
  void* releaseOpaque;
  RkOwnershipBlock* ownership;
  int32_t reserved1;
} RkFrame;

// HDR Vivid dynamic metadata, 222 bytes without padding. Arrays indexed
// [spline][parameter set][window] are stored window fastest:
// element [j][k][w] lies at index w + 2k + 4j.
typedef struct RkHDRVividDynamicMetadata {
  uint8_t system_start_code;
  uint8_t num_windows;
  uint16_t minimum_maxrgb[2];
  uint16_t average_maxrgb[2];
  uint16_t variance_maxrgb[2];
  uint16_t maximum_maxrgb[2];
  uint8_t tone_mapping_mode_flag[2];
  uint8_t tone_mapping_param_num[2];
  uint16_t targeted_system_display_maximum_luminance[4];
  uint8_t base_enable_flag[4];
  uint16_t base_param_m_p[4];
  uint8_t base_param_m_m[4];
  uint16_t base_param_m_a[4];
  uint16_t base_param_m_b[4];
  uint8_t base_param_m_n[4];
  uint8_t base_param_K1[4];
  uint8_t base_param_K2[4];
  uint8_t base_param_K3[4];
  uint8_t base_param_Delta_enable_mode[4];
  uint8_t base_param_enable_Delta[4];
  uint8_t three_Spline_enable_flag[4];
  uint8_t three_Spline_num[4];
  uint8_t three_Spline_TH_mode[12];
  uint8_t three_Spline_TH_enable_MB[12];
  uint16_t three_Spline_TH_enable[12];
  uint16_t three_Spline_TH_Delta1[12];
  uint16_t three_Spline_TH_Delta2[12];
  uint8_t three_Spline_enable_Strength[12];
  uint8_t color_saturation_mapping_flag[2];
  uint8_t color_saturation_num[2];
  uint8_t color_saturation_gain[16];
} RkHDRVividDynamicMetadata;

typedef struct RkPacket {
  int32_t mediaType;
  int64_t pts;
  int64_t dts;
  uint8_t* data;
  int32_t size;
  int32_t streamIndex;
  int32_t flags;
  RkSideDataEntry* sideData;  // entries stored inline
  int32_t sideDataCount;
  int64_t duration;
  int64_t position;
  int32_t extra;
  RkPacketReleaseCallback releaseCallback;
  void* releaseUserData;
  RkOwnershipBlock* ownership;
} RkPacket;

typedef struct RkCodecParameters {
  int32_t mediaType;
  int32_t codecId;
  uint32_t codecTag;
  uint8_t* extradata;
  int32_t extradataSize;
  int32_t format;
  int64_t bitRate;
  int32_t bitsPerCodedSample;
  int32_t bitsPerRawSample;
  int32_t profile;
  int32_t level;
  int32_t width;
  int32_t height;
  int32_t aspectNum;
  int32_t aspectDen;
  int32_t fieldOrder;
  int32_t colorRange;
  int32_t colorPrimaries;
  int32_t colorTransfer;
  int32_t colorSpace;
  int32_t chromaLocation;
  int32_t videoDelay;
  uint64_t channelLayout;
  int32_t channels;
  int32_t sampleRate;
  int32_t blockAlign;
  int32_t frameSize;
  int32_t initialPadding;
  int32_t trailingPadding;
  int32_t seekPreroll;
  uint8_t refFrameCount;
  uint8_t maxReorderDepth;
  int32_t annexB;
  uint8_t* paramSetBuffer;
  int32_t paramSetCapacity;
  int32_t paramSetUsed;
  uint8_t* naluData[RK_CODEC_PARAMS_MAX_NALUS];
  int32_t naluSize[RK_CODEC_PARAMS_MAX_NALUS];
  int32_t naluCount;
  uint8_t nalLengthSize;
  uint8_t* vpsData[RK_CODEC_PARAMS_MAX_PARAM_SETS];
  int32_t vpsSize[RK_CODEC_PARAMS_MAX_PARAM_SETS];
  int32_t vpsCount;
  uint8_t* spsData[RK_CODEC_PARAMS_MAX_PARAM_SETS];
  int32_t spsSize[RK_CODEC_PARAMS_MAX_PARAM_SETS];
  int32_t spsCount;
  uint8_t* ppsData[RK_CODEC_PARAMS_MAX_PARAM_SETS];
  int32_t ppsSize[RK_CODEC_PARAMS_MAX_PARAM_SETS];
  int32_t ppsCount;
  int32_t doviVersionMajor;
  int32_t doviVersionMinor;
  int32_t doviProfile;
  int32_t doviLevel;
  int32_t doviRpuPresent;
  int32_t doviElPresent;
  int32_t doviBlPresent;
  int32_t doviBlCompatibilityId;
} RkCodecParameters;

// Reference counts.
RkRefCountBlock* rkCreateRefCount(void);
// Adds one holder under the block's mutex; a null block does nothing.
void rkRefCountAddRef(RkRefCountBlock* block);

// Frames.
RkFrame* rkFrameAlloc(void);
void rkFrameReset(RkFrame* frame);
RkFrame* rkFrameAllocAudio(int32_t sampleFormat, int32_t samples, int32_t channels);
RkFrame* rkFrameAllocVideo(int32_t pixelFormat, int32_t width, int32_t height);
RkFrame* rkFrameRef(RkFrame* frame);
void rkFrameRelease(RkFrame* frame);
void rkFrameFree(RkFrame** holder);
void rkFrameCopyProps(RkFrame* dst, const RkFrame* src);
RkFrame* rkFrameClone(const RkFrame* frame);
RkSideDataEntry* rkFrameNewSideData(RkFrame* frame, int32_t type, int32_t size);
void rkFrameFreeSideData(RkFrame* frame);

// Packets (the record is malloc'd by its creator, then initialised).
void rkPacketInit(RkPacket* packet);
void rkPacketFree(RkPacket** holder);
int32_t addRkPacketSideData(RkPacket* packet, int32_t type, uint8_t* data, int32_t size);
void rkPacketFreeSideData(RkPacket* packet);

// Codec parameters.
RkCodecParameters* rkCodecParametersAlloc(void);
void rkCodecParametersReset(RkCodecParameters* params);
void rkCodecParametersFree(RkCodecParameters** holder);
int32_t rkCodecParametersCopy(RkCodecParameters* dst, const RkCodecParameters* src);
RkCodecParameters* rkCodecParametersClone(const RkCodecParameters* src);
int32_t rkCodecParametersAllocNaluBuffer(RkCodecParameters* params, int32_t capacity);
int32_t rkCodecParametersAddNalu(RkCodecParameters* params, const uint8_t* nalu, int32_t size,
                                 uint8_t** out);

int32_t rkBufferEquals(const uint8_t* a, int32_t sizeA, const uint8_t* b, int32_t sizeB);

}  // extern "C"
