/*
 * Builds fake pipeline stages and turns the calls made on them into lines of text. Each create
 * method writes its own line, then returns null if the stage's name is in failCreations, or else a
 * fake that holds a reference to the factory. The fakes pass their lines through a private log
 * helper, which adds the stage's prefix, to record(), where a mutex puts the lines of all stages
 * into one order. Because the fakes also log from their destructors, the factory must outlive
 * every stage it has made.
 */
#include "media/core/testing/RkRecordingStageFactory.h"

#include <algorithm>
#include <sstream>

#include "media/core/decoder/IRkDecoderThreadAPI.h"
#include "media/core/demuxer/IRkDemuxerThreadAPI.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/renderer/audio/process/IRkAVPostProcess.h"

namespace rkcore::testing {

namespace {

// The space goes in only once something has been written, so the line never starts with one:
// {"queue", "0", "kind"} gives "queue 0 kind".
std::string join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// Flags pass through here as well: a bool widens to int64_t, so true is logged as 1 and false as
// 0.
std::string num(int64_t value) { return std::to_string(value); }
// A stream drops trailing zeros, where std::to_string would pad to six decimals: 1.0f is logged as
// "1" and 1.5f as "1.5". Expected lines in tests depend on this short form.
std::string real(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Uses find rather than operator[], which would not compile on a const map and would otherwise add
// an entry for each index asked about.
int32_t resultFor(const std::map<int32_t, int32_t>& results, int32_t index) {
  const auto it = results.find(index);
  return it == results.end() ? 0 : it->second;
}

// Lines have the form "demuxer <index> <call> <arguments>", for example "demuxer 0 seekAsync
// 5000000 1 3" for position, mode and seek id. No thread runs behind the Async calls: each one
// logs and returns at once.
class RecordingDemuxer final : public IRkDemuxerThreadAPI {
 public:
  RecordingDemuxer(RkRecordingStageFactory& factory, int32_t index) : m_factory(factory), m_index(index) {}
  // openParams collects the parameters of prepare and prepareAsync for all tracks in call order
  // and stores no track index, so an entry is matched to its track through the order of the logged
  // lines.
  int prepare(const RkDataSourceTrack&, const RkDemuxerOpenParams& params) override {
    m_factory.openParams.push_back(params);
    log("prepare");
    return resultFor(m_factory.demuxerPrepareResults, m_index);
  }
  // Unlike prepare, this does not look at demuxerPrepareResults and returns 0 for every index.
  int prepareAsync(const RkDataSourceTrack&, const RkDemuxerOpenParams& params) override {
    m_factory.openParams.push_back(params);
    log("prepareAsync");
    return 0;
  }
  // The scripted result is returned after the line is written, so a start that is made to fail
  // still shows in the log.
  int startAsync() override {
    log("startAsync");
    return resultFor(m_factory.demuxerStartResults, m_index);
  }
  void stop() override { log("stop"); }
  void pauseAsync(int pauseId) override { log("pauseAsync " + num(pauseId)); }
  void resumeAsync() override { log("resumeAsync"); }
  int seekAsync(int64_t positionUs, int seekMode, int seekId) override {
    log("seekAsync " + num(positionUs) + " " + num(seekMode) + " " + num(seekId));
    return 0;
  }
  int startBufferingAsync(bool isSeek) override {
    log("startBufferingAsync " + num(isSeek));
    return 0;
  }
  int stopFirstBufferingAsync() override {
    log("stopFirstBufferingAsync");
    return 0;
  }
  // Only the id and the mode reach the log; the track itself is ignored.
  void switchDataSourceAsync(const RkDataSourceTrack&, int dataSourceId, int switchMode) override {
    log("switchDataSourceAsync " + num(dataSourceId) + " " + num(switchMode));
  }
  void setLoopbackAsync(bool loopback, int64_t startUs, int64_t endUs) override {
    log("setLoopbackAsync " + num(loopback) + " " + num(startUs) + " " + num(endUs));
  }
  // The last argument is left out of the line, so a test cannot check it through the log.
  void setOptionLongAsync(int optionId, int64_t value, int64_t) override {
    log("setOptionLongAsync " + num(optionId) + " " + num(value));
  }
  void addAudioTrackAsync(const RkDataSourceTrack& track) override { log("addAudioTrackAsync " + num(track.uniqueId)); }
  void switchAudioTrackAsync(int uniqueId, int switchIndex) override {
    log("switchAudioTrackAsync " + num(uniqueId) + " " + num(switchIndex));
  }
  void selectProgramAsync(int program, int switchIndex) override {
    log("selectProgramAsync " + num(program) + " " + num(switchIndex));
  }
  void selectTrackAsync(int mediaType, int stream, int switchIndex) override {
    log("selectTrackAsync " + num(mediaType) + " " + num(stream) + " " + num(switchIndex));
  }
  void deselectTrackAsync(int mediaType, int stream, int switchIndex) override {
    log("deselectTrackAsync " + num(mediaType) + " " + num(stream) + " " + num(switchIndex));
  }
  // Marks the point at which the owner let go of the stage, so a test can check teardown order
  // against the stop lines.
  ~RecordingDemuxer() override { log("destroy"); }

 private:
  void log(const std::string& what) { m_factory.record("demuxer " + num(m_index) + " " + what); }
  RkRecordingStageFactory& m_factory;
  int32_t m_index;
};

// The prefix carries the media name after the index, as in "decoder 1 audio start". The media type
// 1 gives "audio" and any other value gives "video"; createDecoder makes the same choice for its
// creation line, and the two must agree for one prefix to find both.
class RecordingDecoder final : public IRkDecoderThreadAPI {
 public:
  RecordingDecoder(RkRecordingStageFactory& factory, int32_t index, int32_t mediaType)
      : m_factory(factory), m_index(index), m_name(mediaType == 1 ? "audio" : "video") {}
  // This setter and the two below log only whether a pointer was given, since an address would
  // differ from run to run. The pointer is not kept, so the fake never raises an event, reads a
  // packet or writes a frame.
  void setEventCallback(IRkDecoderEventCallback* callback) override { log(callback ? "events" : "events null"); }
  void setPacketReadCallback(IRkPacketRead* reader) override { log(reader ? "reader" : "reader null"); }
  void setFrameWriteCallback(IRkFrameWrite* sink) override { log(sink ? "writer" : "writer null"); }
  int start(const RkTrackDecoderConfig*) override {
    log("start");
    return resultFor(m_factory.decoderStartResults, m_index);
  }
  void stop() override { log("stop"); }
  void stopAsync() override { log("stopAsync"); }
  void flush() override { log("flush"); }
  void setPlaybackRateAsync(float rate, int rateId) override { log("rate " + real(rate) + " " + num(rateId)); }
  void setAudioOutputReferenceLevelAsync(int level) override { log("level " + num(level)); }
  void setMediaCodecSurface(void* surface, int type) override {
    // The std::string makes the + a string concatenation; two plain character pointers cannot be
    // added.
    log(std::string(surface ? "surface" : "surface null") + " " + num(type));
  }
  bool bDecoderSupportWithResolution(int width, int height) override {
    // Widening before the multiplication keeps the product from overflowing int: 65536 x 65536 is
    // 4294967296. The limit is inclusive, so with 2073600 a 1920 x 1080 picture is accepted and
    // 1920 x 1088 is not. The query writes no log line.
    return int64_t{width} * height <= m_factory.decoderMaxLumaSamples;
  }
  ~RecordingDecoder() override { log("destroy"); }

 private:
  void log(const std::string& what) { m_factory.record("decoder " + num(m_index) + " " + m_name + " " + what); }
  RkRecordingStageFactory& m_factory;
  int32_t m_index;
  std::string m_name;
};

// Logs the set-up of the audio effects chain but carries no audio: writeFrame answers 0 without
// touching the frame, passing it on or logging it.
class RecordingPostProcess final : public IRkAVPostProcess {
 public:
  RecordingPostProcess(RkRecordingStageFactory& factory, int32_t index) : m_factory(factory), m_index(index) {}
  int32_t writeFrame(RkFrameWrapper*) override { return 0; }
  void unblockCurrentWrite() override {}
  void setFrameWrite(IRkFrameWrite* next) override { log(next ? "writer" : "writer null"); }
  // Each line starts with the type number, and the types tested below add the values logged for
  // them. A type without a branch leaves just the number, as in "param 3". Type 6 puts the float
  // before the integer, as in "param 6 1.5 2".
  void applyParams(RkAudioPostProcessParams params) override {
    std::string line = "param " + num(params.paramType);
    if (params.paramType == 7) line += " " + num(params.intValues[0]);
    if (params.paramType == 8) line += " " + num(params.boolValue);
    if (params.paramType == 6) line += " " + real(params.floatValue) + " " + num(params.intValues[0]);
    if (params.paramType == 11) line += " " + params.textValue;
    if (params.paramType == 12) {
      line += " rate " + num(params.intValues[0]) + " channels " + num(params.intValues[1]) + " format " +
              num(params.getInt64(2)) + " layout " + num(params.getInt64(4));
    }
    log(line);
  }
  void addPostProcessor(int32_t type, bool append) override { log("effect " + num(type) + " " + num(append)); }
  void removePostProcessor(int32_t type) override { log("remove " + num(type)); }
  void flush() override { log("flush"); }
  ~RecordingPostProcess() override { log("destroy"); }

 private:
  void log(const std::string& what) { m_factory.record("post " + num(m_index) + " " + what); }
  RkRecordingStageFactory& m_factory;
  int32_t m_index;
};

// Its prefix, "audio-rm", has no index because the manager is created per player and not per
// track. Frames are answered with 0 and dropped without a line, so the log holds control calls
// only.
class RecordingAudioRenderManager final : public IRkAudioRenderManager {
 public:
  explicit RecordingAudioRenderManager(RkRecordingStageFactory& factory) : m_factory(factory) {}
  int32_t writeFrame(RkFrameWrapper*) override { return 0; }
  void unblockCurrentWrite() override {}
  void setEventCallback(IRkAudioRenderManagerEventCallback* c) override { log(c ? "events" : "events null"); }
  void setFrameOutputCallback(IRkAudioFrameCallback* c) override { log(c ? "frames" : "frames null"); }
  void setPostProcessFrameCallback(IRkPostProcessFrameCallback* c) override {
    log(c ? "postframes" : "postframes null");
  }
  void setAVDataEventCallback(IRkAVDataEventCallback* c) override { log(c ? "avdata" : "avdata null"); }
  void setInterruptCallback(IRkRendererInterruptCallback* c) override { log(c ? "interrupt" : "interrupt null"); }
  int32_t init(const RkAudioRenderManagerConfig& config) override {
    // The whole config is kept here because the log line says no more than "init".
    m_factory.audioConfigs.push_back(config);
    log("init");
    return 0;
  }
  int32_t unInit() override {
    log("unInit");
    return 0;
  }
  void flush() override { log("flush"); }
  int32_t play() override {
    log("play");
    return 0;
  }
  int32_t pause() override {
    log("pause");
    return 0;
  }
  int32_t setAudioVolume(float volume) override {
    log("volume " + real(volume));
    return 0;
  }
  void setAudioMute(bool mute) override { log("mute " + num(mute)); }
  ~RecordingAudioRenderManager() override { log("destroy"); }

 private:
  void log(const std::string& what) { m_factory.record("audio-rm " + what); }
  RkRecordingStageFactory& m_factory;
};

// The video counterpart of the audio manager above, with the prefix "video-rm" and its configs in
// videoConfigs.
class RecordingVideoRenderManager final : public IRkVideoRenderManager {
 public:
  explicit RecordingVideoRenderManager(RkRecordingStageFactory& factory) : m_factory(factory) {}
  int32_t writeFrame(RkFrameWrapper*) override { return 0; }
  void unblockCurrentWrite() override {}
  void setEventCallback(IRkVideoRenderManagerEventCallback* c) override { log(c ? "events" : "events null"); }
  void setFrameOutputCallback(IRkVideoFrameCallback* c) override { log(c ? "frames" : "frames null"); }
  void setPostProcessFrameCallback(IRkPostProcessFrameCallback* c) override {
    log(c ? "postframes" : "postframes null");
  }
  void setAVDataEventCallback(IRkAVDataEventCallback* c) override { log(c ? "avdata" : "avdata null"); }
  void setInterruptCallback(IRkRendererInterruptCallback* c) override { log(c ? "interrupt" : "interrupt null"); }
  int32_t init(const RkVideoRenderManagerConfig& config) override {
    m_factory.videoConfigs.push_back(config);
    log("init");
    return 0;
  }
  int32_t unInit() override {
    log("unInit");
    return 0;
  }
  void flush() override { log("flush"); }
  void setVideoRenderTarget(void* target) override { log(target ? "target" : "target null"); }
  void setVideoGravity(int32_t gravity) override { log("gravity " + num(gravity)); }
  // Reports 0 without writing through the frame pointer or the log, so the caller's pointer keeps
  // the value it had.
  int32_t getVideoSnapshot(RkFrame**, const RkVideoParams&) override { return 0; }
  ~RecordingVideoRenderManager() override { log("destroy"); }

 private:
  void log(const std::string& what) { m_factory.record("video-rm " + what); }
  RkRecordingStageFactory& m_factory;
};

}  // namespace

// Compares whole names by content, so "audio-rm" must be spelled exactly as the create method
// passes it. A name stays in the list after a match and fails every later creation of that stage
// too.
bool RkRecordingStageFactory::fails(const char* name) const {
  return std::find(failCreations.begin(), failCreations.end(), name) != failCreations.end();
}

// The line is written before the failure check, here and in the other create methods, so a failed
// creation is still logged, with no "destroy" line to follow.
std::unique_ptr<RkDemuxerPacketQueue> RkRecordingStageFactory::createPacketQueue(int32_t playerId, int32_t trackIndex,
                                                                                 int32_t trackKind,
                                                                                 int64_t maxDurationUs,
                                                                                 int64_t maxDurationLimitUs) {
  record(join({"queue", num(trackIndex), "kind", num(trackKind), "player", num(playerId), "max", num(maxDurationUs),
               "limit", num(maxDurationLimitUs)}));
  if (fails("queue")) return nullptr;
  return std::make_unique<RkDemuxerPacketQueue>(playerId, trackIndex, trackKind, maxDurationUs, maxDurationLimitUs);
}

std::unique_ptr<IRkDemuxerThreadAPI> RkRecordingStageFactory::createDemuxer(const rk_utils::RkCoreContext& context,
                                                                            int32_t trackIndex, int32_t trackKind) {
  record(join({"demuxer", num(trackIndex), "kind", num(trackKind), "player", num(context.playerId)}));
  if (fails("demuxer")) return nullptr;
  return std::make_unique<RecordingDemuxer>(*this, trackIndex);
}

std::unique_ptr<IRkAudioRenderManager> RkRecordingStageFactory::createAudioRenderManager(IRkAVSyncInterface* sync,
                                                                                         int32_t playerId) {
  // The sync interface is noted as present or absent and not passed to the fake, giving for
  // example "audio-rm create player 7 sync".
  record(join({"audio-rm create", "player", num(playerId), sync ? "sync" : "no-sync"}));
  if (fails("audio-rm")) return nullptr;
  return std::make_unique<RecordingAudioRenderManager>(*this);
}

std::unique_ptr<IRkVideoRenderManager> RkRecordingStageFactory::createVideoRenderManager(
    IRkAVSyncInterface* sync, const rk_utils::RkCoreContext& context) {
  record(join({"video-rm create", "player", num(context.playerId), sync ? "sync" : "no-sync"}));
  if (fails("video-rm")) return nullptr;
  return std::make_unique<RecordingVideoRenderManager>(*this);
}

std::unique_ptr<IRkDecoderThreadAPI> RkRecordingStageFactory::createDecoder(const rk_utils::RkCoreContext& context,
                                                                            int32_t trackIndex, int32_t trackKind,
                                                                            int32_t mediaType) {
  // Index and media name come before "create" so that this line shares its prefix with the
  // decoder's later ones: "decoder 0 video create kind 1 player 7", then "decoder 0 video start".
  record(join({"decoder", num(trackIndex), mediaType == 1 ? "audio" : "video", "create kind", num(trackKind), "player",
               num(context.playerId)}));
  if (fails("decoder")) return nullptr;
  return std::make_unique<RecordingDecoder>(*this, trackIndex, mediaType);
}

std::unique_ptr<IRkAVPostProcess> RkRecordingStageFactory::createAudioPostProcess(int32_t playerId, int32_t trackIndex,
                                                                                  int32_t trackKind) {
  record(join({"post", num(trackIndex), "create kind", num(trackKind), "player", num(playerId)}));
  if (fails("post")) return nullptr;
  return std::make_unique<RecordingPostProcess>(*this, trackIndex);
}

// Takes m_mutex itself, and std::mutex is not recursive, so it must not be called by code that
// already holds the lock.
void RkRecordingStageFactory::record(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.push_back(line);
}

// Returns a copy made under the lock, so the caller can walk it while stages go on logging.
std::vector<std::string> RkRecordingStageFactory::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

// With 0 as its start position, rfind can match only at the beginning of the line. The test is on
// characters, not words: "demuxer 1" also matches the lines of "demuxer 10", while "demuxer 1 "
// with its trailing space does not. An empty prefix matches every line.
std::vector<std::string> RkRecordingStageFactory::linesStartingWith(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  for (const std::string& line : m_lines) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// Drops what has been recorded but keeps the scripted results, failCreations and the decoder
// limit, so a test can clear after set-up and check only the next step under the same script.
// Existing fakes keep logging into the emptied log.
void RkRecordingStageFactory::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
  openParams.clear();
  audioConfigs.clear();
  videoConfigs.clear();
}

}  // namespace rkcore::testing
