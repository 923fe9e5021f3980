// Stand-ins for the decode loop's neighbours: a packet source fed by the test
// (reads block until a packet comes or unblockCurrentRead), low-level
// decoders that turn each packet into one frame of the packet's pts with
// scripted results, and packet builders. Header-only; used by the track
// decoder and decoder thread tests.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/RkLowLevelDecoderFactory.h"
#include "media/core/queues/IRkPacketRead.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkPacketWrapper.h"

namespace rkcore::testing {

// A packet of `size` payload bytes (0: a dummy packet), owning its data.
inline RkPacket* makePacket(int mediaType, int64_t pts, bool key = true, int size = 8, int64_t duration = 40000) {
  auto* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  packet->mediaType = mediaType;
  packet->pts = pts;
  packet->dts = pts;
  packet->duration = duration;
  packet->flags = key ? RK_PKT_FLAG_KEY : 0;
  if (size > 0) {
    packet->data = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(size)));
    packet->size = size;
    packet->ownership->ownsData = 1;
  }
  return packet;
}

// Codec parameters of a small stream of the media type.
inline RkCodecParameters* makeParams(int mediaType, int codecId, int variant = 0) {
  RkCodecParameters* params = rkCodecParametersAlloc();
  params->mediaType = mediaType;
  params->codecId = codecId;
  if (mediaType == RK_MEDIA_TYPE_VIDEO) {
    params->width = 320 + variant;
    params->height = 240;
    params->format = RK_PIX_FMT_YUV420P;
  } else {
    params->sampleRate = 48000 + variant;
    params->channels = 2;
    params->channelLayout = 3;
    params->format = RK_SAMPLE_FMT_FLTP;
  }
  return params;
}

// One item the source delivers.
struct ScriptedItem {
  RkPacket* packet = nullptr;  // owned until read
  RkCodecParameters* params = nullptr;  // owned; goes into a codec-parameters wrapper
  int32_t codecParamsId = -1;
  uint32_t starting = 0;
  uint32_t ending = 0;
  int readResult = RK_OK;  // anything but 0 is answered instead of an item
  int64_t lowerBoundUs = RK_NOPTS;  // the stream's PTS bounds, with the parameters
  int64_t upperBoundUs = RK_NOPTS;
};

class ScriptedPacketSource : public IRkPacketRead {
 public:
  ~ScriptedPacketSource() override {
    for (ScriptedItem& item : items_) {
      rkPacketFree(&item.packet);
      rkCodecParametersFree(&item.params);
    }
  }
  void push(ScriptedItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(item);
    cond_.notify_all();
  }
  // Reads of an empty source block until a push or unblockCurrentRead.
  void setBlocking(bool blocking) { blocking_ = blocking; }
  int reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }
  bool waitForBlockedRead() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(60), [&] { return blocked_; });
  }

  int32_t getAudioPacketCnt() override { return count(RK_MEDIA_TYPE_AUDIO); }
  int32_t getVideoPacketCnt() override { return count(RK_MEDIA_TYPE_VIDEO); }
  int32_t getSubtitlePacketCnt(int32_t) override { return 0; }
  int64_t getAudioBufferedDurationUs() override { return 0; }
  int64_t getVideoBufferedDurationUs() override { return 0; }
  int64_t getAudioMaxBufferDurationUs() override { return 0; }
  int64_t getVideoMaxBufferDurationUs() override { return 0; }
  int64_t getBufferedBytes(int32_t mediaType) override { return mediaType == RK_MEDIA_TYPE_VIDEO ? 100 : 10; }
  int64_t getBufferedDurationUs(int32_t mediaType) override { return mediaType == RK_MEDIA_TYPE_VIDEO ? 2000 : 3000; }
  void expandQueueMaxBufferDuration(int64_t, int32_t) override {}
  void reduceQueueMaxBufferDuration(int64_t, int32_t) override {}
  int readAudioPacket(RkPacketWrapper& wrapper) override { return read(wrapper); }
  int readVideoPacket(RkPacketWrapper& wrapper) override { return read(wrapper); }
  int readSubtitlePacket(int32_t, RkPacketWrapper&) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  void unblockCurrentRead() override {
    std::lock_guard<std::mutex> lock(mutex_);
    unblocked_ = true;
    cond_.notify_all();
  }

  int32_t countOverride = -1;  // answer of the packet counts when >= 0

 private:
  int32_t count(int mediaType) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (countOverride >= 0) return countOverride;
    int32_t n = 0;
    for (const ScriptedItem& item : items_)
      if (item.packet && item.packet->mediaType == mediaType) ++n;
    return n;
  }
  int read(RkPacketWrapper& wrapper) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++reads_;
    if (items_.empty() && blocking_) {
      blocked_ = true;
      cond_.notify_all();
      cond_.wait(lock, [&] { return unblocked_ || !items_.empty(); });
      blocked_ = false;
    }
    if (unblocked_ || items_.empty()) {
      unblocked_ = false;
      return RK_ERROR_GENERAL_TRY_AGAIN;
    }
    ScriptedItem item = items_.front();
    items_.pop_front();
    if (item.readResult != RK_OK) return item.readResult;
    wrapper.clear();
    wrapper.packet = item.packet;
    wrapper.mediaType = item.packet ? item.packet->mediaType : -1;
    wrapper.startingEvent.typeFlags = item.starting;
    wrapper.endingEvent.typeFlags = item.ending;
    if (item.params) {
      RkCodecParametersWrapper* params = wrapper.getCodecParametersWrapper(true);
      if (item.params->mediaType == RK_MEDIA_TYPE_VIDEO)
        params->setVideoCodecParams(item.params);
      else
        params->setAudioCodecParams(item.params);
      params->extraInfos.codecParamsId = item.codecParamsId;
      params->extraInfos.lowerBoundPtsUs = item.lowerBoundUs;
      params->extraInfos.upperBoundPtsUs = item.upperBoundUs;
      rkCodecParametersFree(&item.params);
    }
    return RK_OK;
  }

  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<ScriptedItem> items_;
  bool blocking_ = false;
  bool blocked_ = false;
  bool unblocked_ = false;
  int reads_ = 0;
};

// What every scripted decoder did, in order, shared by all of them.
struct DecoderLog {
  std::vector<int> created;             // types
  std::vector<std::vector<int64_t>> sent;  // per decoder, the pts sent (INT64_MAX: a drain)
  std::vector<int> flushes;             // per decoder
  std::map<int, std::deque<int>> sendResults;     // per decoder index: scripted send answers
  std::map<int, std::deque<int>> receiveResults;  // per decoder index: scripted receive answers
  std::map<int, int> openResults;       // per type
  int alwaysSendResult = RK_OK;         // answer once the scripted ones are used up
  int frameMediaType = RK_MEDIA_TYPE_VIDEO;
};

// One frame per packet taken, of the packet's pts and duration; a drain
// hands out what is left, then answers RK_ERROR_GENERAL_EOF until flushed.
class ScriptedDecoder : public IRkDecoder {
 public:
  ScriptedDecoder(DecoderLog& log, int type) : log_(log), index_(static_cast<int>(log.created.size())), type_(type) {
    log_.created.push_back(type);
    log_.sent.emplace_back();
    log_.flushes.push_back(0);
  }
  ~ScriptedDecoder() override {
    for (RkFrame*& frame : frames_) rkFrameRelease(frame);
  }
  void setDecoderCallback(IRkDecoderCallback*) override {}
  int setParameter(int, RkDecoderParameterValue) override { return RK_OK; }
  int getParameter(int, RkDecoderParameterValue*) override { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
  int configure(RkLowLevelDecoderConfigs) override { return RK_OK; }
  int open() override {
    auto it = log_.openResults.find(type_);
    return it == log_.openResults.end() ? RK_OK : it->second;
  }
  int close() override { return RK_OK; }
  bool isOpened() override { return true; }
  int flush() override {
    ++log_.flushes[index_];
    for (RkFrame*& frame : frames_) rkFrameRelease(frame);
    frames_.clear();
    draining_ = false;
    return RK_OK;
  }
  int sendOnePacket(RkPacket* packet) override {
    if (!packet) {
      log_.sent[index_].push_back(INT64_MAX);
      draining_ = true;
      return RK_OK;
    }
    if (draining_) return RK_ERROR_GENERAL_EOF;
    std::deque<int>& script = log_.sendResults[index_];
    int result = log_.alwaysSendResult;
    if (!script.empty()) {
      result = script.front();
      script.pop_front();
    }
    if (result != RK_OK) return result;
    log_.sent[index_].push_back(packet->pts);
    RkFrame* frame = rkFrameAlloc();
    rkFrameReset(frame);
    frame->mediaType = log_.frameMediaType;
    frame->pts = packet->pts;
    frame->duration = packet->duration;
    frames_.push_back(frame);
    return RK_OK;
  }
  int receiveOneFrame(RkFrame** out) override {
    std::deque<int>& script = log_.receiveResults[index_];
    if (!script.empty()) {
      const int result = script.front();
      script.pop_front();
      if (result != RK_OK) return result;
    }
    if (frames_.empty()) return draining_ ? RK_ERROR_GENERAL_EOF : RK_ERROR_GENERAL_TRY_AGAIN;
    rkFrameRelease(*out);
    *out = frames_.front();
    frames_.pop_front();
    return RK_OK;
  }
  int setMediaCodecSurface(void*, int) override { return RK_OK; }
  int renderFrame(RkFrame*, bool) override { return RK_OK; }
  int optionalOperation(int) override { return RK_OK; }

 private:
  DecoderLog& log_;
  int index_;
  int type_;
  std::deque<RkFrame*> frames_;
  bool draining_ = false;
};

// Installs scripted decoders for its lifetime.
class ScriptedDecoderFactory {
 public:
  ScriptedDecoderFactory() {
    rkSetLowLevelDecoderMakerForTesting([this](int type) -> IRkDecoder* { return new ScriptedDecoder(log, type); });
  }
  ~ScriptedDecoderFactory() { rkSetLowLevelDecoderMakerForTesting(nullptr); }
  ScriptedDecoderFactory(const ScriptedDecoderFactory&) = delete;
  ScriptedDecoderFactory& operator=(const ScriptedDecoderFactory&) = delete;
  DecoderLog log;
};

}  // namespace rkcore::testing
