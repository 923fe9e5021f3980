// The track demuxer: plays the clips of one track one after the other through
// one low-level demuxer per clip, maps every clip timestamp onto the track
// timeline (insert time, play-time scaling, jump repair), bounds each clip to
// its play range, fills the gaps of a medium a clip lacks, loops, seeks in
// five modes and turns stream, program and discontinuity changes into
// codec-parameter packets. Boundaries travel as events on the wrappers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/drm/RkDrmManager.h"
#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkMediaRecords.h"

// Turns a list of clips into one packet stream that a caller pulls one wrapper at a time after
// opening the track. Each clip has its own demuxer, stream facts and pre-read packets, and an
// index picks the clip being played. Queued event wrappers leave first, then pre-read packets,
// then fresh demuxer reads, whose times are mapped through one reference point that audio and
// video share. When both media of a clip have ended, the next clip is opened, the last one is
// replayed for its loop time, or the track loops or ends.
class IRkDemuxer;
class RkAVDataEndingEvent;
class RkCodecParametersWrapper;
class RkStream;

class RkTrackDemuxer : public IRkTrackDemuxer, public RkDrmManager::InterruptCallback {
 public:
  // The best-start search keeps what it reads until it finds its start
  // packet; without a further key frame that would be the rest of the clip.
  // These bound it (sized for a long GOP).
  static constexpr size_t kDefaultPreReadMaxPackets = 4096;
  static constexpr int64_t kDefaultPreReadMaxBytes = 64LL * 1024 * 1024;

  RkTrackDemuxer(const std::string& logTag, const rk_utils::RkCoreContext& coreContext);
  ~RkTrackDemuxer() override;
  // The queues hold raw wrapper pointers that are deleted after use, so two copies of this object
  // would delete the same wrappers.
  RkTrackDemuxer(const RkTrackDemuxer&) = delete;
  RkTrackDemuxer& operator=(const RkTrackDemuxer&) = delete;

  int open(const RkDataSourceTrack& track, int trackType, const Config& config,
           RkAVDataStartingEvent& startingEvent) override;
  int close() override;
  int seek(int64_t positionUs, int seekMode) override;
  // Fills the wrapper for RK_OK and also for RK_ERROR_GENERAL_EOF, where it carries the
  // end-of-stream event, so a caller must read it in both cases. RK_ERROR_GENERAL_TRY_AGAIN is
  // dealt with inside and is not returned.
  int getNextPacket(RkPacketWrapper& out) override;
  void getAudioParams(RkTrackDemuxerAudioParams& out) override;
  void getVideoParams(RkTrackDemuxerVideoParams& out) override;
  void getSubtitleParams(RkTrackDemuxerSubtitleParams& out) override;
  void getContainerParams(RkTrackDemuxerContainerParams& out) override;
  void getProgramInfos(std::vector<RkProgramInfo>& out) override;
  void selectProgram(int programIndex, int switchId) override;
  int getDuration(int64_t& out) override;
  int getFrameDurationUs(int64_t& out, int mediaType) override;
  void setLoopback(bool enable, int64_t loopStartUs, int64_t loopEndUs) override;
  void setOptionLong(int optionId, int64_t value, int64_t secondValue) override;
  int setIntPair(int value, const int* secondValue) override;
  void setUseSeparateAudioTrack(bool use) override;
  int selectInternalAudioTrack(int mediaType, int streamIndex, int switchIndex) override;
  int deselectAllInternalAudioTracks() override;
  int selectTrack(int mediaType, int streamIndex, int switchIndex) override;
  int deselectTrack(int mediaType, int streamIndex) override;

  // The configured demuxer interrupt callback's answer; false without one.
  bool isInterrupted() override;

  int16_t instanceId() const { return m_instanceId; }
  // Test seam: the bounds of a clip's pre-read list during the best-start
  // search, and the largest list (count and bytes) a search has held.
  void setPreReadLimits(size_t maxPackets, int64_t maxBytes);
  void getPreReadPeak(size_t* packets, int64_t* bytes) const;

  // Lifts private tags, SEI records and HDR Vivid metadata out of the
  // packet's side data into the wrapper's starting event. Always 0.
  int handlePacketSideData(RkPacketWrapper& wrapper);

 private:
  // Timing memory of one medium, kept from packet to packet. lastClipDtsUs is raw clip time and
  // serves to spot jumps; the other times are on the track timeline, so the two kinds must not be
  // compared.
  struct MediaPtsState {
    int64_t lastClipDtsUs = RK_NOPTS;
    int64_t lastTrackDtsUs = RK_NOPTS;
    int64_t maxTrackPtsUs = RK_NOPTS;
    // Last plausible step between packets. It replaces the real step when a jump is absorbed, and
    // it closes the last frame when the next clip's start is derived.
    int64_t frameDurationUs = 0;
    int packetCount = 0;
  };

  // Can be moved but not copied, since its raw pointers must have one holder. Move assignment is
  // deleted too, so the list can grow, but an erase from its middle would not compile.
  struct ClipCtx {
    ClipCtx() = default;
    ClipCtx(ClipCtx&& other) noexcept;
    ClipCtx& operator=(ClipCtx&&) = delete;
    ClipCtx(const ClipCtx&) = delete;
    ~ClipCtx();
    void release();

    RkDataSourceClip clipInfo;
    // getNextPacket treats a null demuxer in the current clip as the end of the track.
    IRkDemuxer* pDemuxer = nullptr;
    // False makes the packet flow send audio fillers timed by the video packets; bVideoExist does
    // the same for video. With both false, a demuxer read for the clip is answered with EOF.
    bool bAudioExist = false;
    bool bVideoExist = false;
    bool bSubtitleExist = false;
    // Track time from which switchToNextClip counts how long the clip has played when it decides
    // on another loop pass.
    int64_t startPlayTimeUs = 0;
    // Length in clip time. Divided by the clip's playTimeUs it gives the playing rate: 20 s played
    // in 10 s is 2.0. A value of 0 switches time scaling off.
    int64_t physicalDurationUs = 0;
    int64_t firstClipPtsUs = RK_NOPTS;
    int rotation = 0;
    int sampleGap = 0;
    float frameRate = 0.0f;
    int64_t llCurClipPosUs = RK_NOPTS;
    int64_t llStartPtsUsFromDemuxer = RK_NOPTS;
    // May be null, like the two below; only those that are set are handed to a codec-parameters
    // wrapper.
    RkCodecParameters* videoParams = nullptr;
    RkCodecParameters* audioParams = nullptr;
    RkCodecParameters* subtitleParams = nullptr;
    // Handed out from the front before the demuxer is read again, which keeps packets in reading
    // order. Each wrapper is deleted once it is copied out.
    std::deque<RkPacketWrapper*> preReadPackets;
  };

  // Opening (clip bring-up).
  int openAndInitClipDemuxer(ClipCtx& ctx, int64_t physicalStartUs, int64_t physicalEndUs, int seekMode,
                             int64_t trackPosUs);
  int openClipDemuxer(ClipCtx& ctx, int64_t trackPosUs);
  int createClipDemuxer(ClipCtx& ctx, int64_t trackPosUs, int demuxerType);
  int getClipDurationUs(ClipCtx& ctx, int64_t& out);
  void calcTotalDuration();
  int initClipPositionAndFirstPts(ClipCtx& ctx, int64_t physicalStartUs, int seekMode);
  void initClipPtsBounds(ClipCtx& ctx, int64_t physicalStartUs, int64_t physicalEndUs, int seekMode);
  void updateUpperBoundAndForceEndPts();
  int initClipRkCodecParams(ClipCtx& ctx);
  int updateCodecParamsFromDemuxer(ClipCtx& ctx);
  void readStreamFacts(ClipCtx& ctx);
  void closeClipDemuxersExcept(int keep);
  void clearClipPreReadPackets(ClipCtx& ctx);
  void clearPendingPacketWrappers();
  int preReadOnePacket(ClipCtx& ctx, RkPacketWrapper** out);
  void resetMediaStates();

  // Packet flow.
  void prepareEosPacket(RkPacketWrapper& out);
  int prepareClipNextPacket(ClipCtx& ctx, RkPacketWrapper& out);
  int getClipNextNormalPacket(ClipCtx& ctx, RkPacketWrapper& out);
  int getClipNextPacketFromDemuxer(ClipCtx& ctx, RkPacketWrapper& out);
  int prepareClipNextAudioPacket(ClipCtx& ctx, RkPacketWrapper& out);
  int prepareClipNextVideoPacket(ClipCtx& ctx, RkPacketWrapper& out);
  void clipPtsToTrackPtsUs(ClipCtx& ctx, MediaPtsState& state, RkPacket* packet);
  void trackMediaUpdate(MediaPtsState& state, const RkPacket* packet);
  void fillerRangeUpdate(const RkPacket* packet);
  int makeFillerPacket(RkPacket* packet);
  int switchToNextClip();
  int64_t getNewClipStartTrackPtsUs();
  int loopBack(int previousClipIndex);
  int handleDiscontinuity(ClipCtx& ctx, RkPacketWrapper& out);
  int handleStreamChange(ClipCtx& ctx, RkPacketWrapper& out);
  int handleProgramChange(ClipCtx& ctx, RkPacketWrapper& out);
  int queuePacketWrappersForEndingEvents(const RkAVDataEndingEvent& event);
  int queuePacketWrappersForCodecParamsUpdate(ClipCtx& ctx, const RkAVDataStartingEvent& event, int32_t codecParamsId,
                                              int excludedMediaType);
  void populateCodecParametersWrapper(ClipCtx& ctx, int32_t codecParamsId, RkCodecParametersWrapper* wrapper);
  std::vector<int> takingPartMediaTypes() const;
  int32_t currentCodecParamsId() const;

  // Seeking.
  int doSeek(int64_t positionUs, int seekMode);
  void calcClipIndexAndPosForSeek(int64_t trackPosUs, int* clipIndex, int64_t* physicalStartUs,
                                  int64_t* physicalEndUs);
  void calcClipIndexAndPosForSeekNextSegment(int clipIndexIn, int64_t* trackPosUs, int* clipIndex,
                                             int64_t* physicalStartUs, int64_t* physicalEndUs);
  int seekClipDemuxer(ClipCtx& ctx, int64_t physicalPosUs);
  int chooseSeekPosBestStartPacket(ClipCtx& ctx, int64_t positionUs, int seekMode, int64_t* best);
  int checkAndDealEndPacket(ClipCtx& ctx, RkPacketWrapper* wrapper, int64_t* best, int64_t positionUs, int seekMode,
                            bool* done);
  int chooseBestStartPacketToQueue(ClipCtx& ctx, RkPacketWrapper* wrapper, int64_t* best);
  void appendPreRead(ClipCtx& ctx, RkPacketWrapper* wrapper);
  bool preReadCapReached(const ClipCtx& ctx) const;

  void fillCDemuxerTrackInfoList(const std::vector<RkStream*>& streams, std::vector<RkDemuxerTrackInfo>* list,
                                 int mediaType);
  bool validClipIndex() const { return m_curClipIndex >= 0 && m_curClipIndex < static_cast<int>(m_clipCtxList.size()); }
  void postEvent(int32_t eventType, int32_t value);

  std::string m_logTag;
  rk_utils::RkCoreContext m_coreContext;
  // First in, first out. Drained before another clip packet is fetched by getNextPacket, so queued
  // boundary events reach the caller ahead of the packets read after them.
  std::deque<RkPacketWrapper*> m_pendingPacketWrappers;
  std::vector<ClipCtx> m_clipCtxList;
  int m_trackType = -1;
  int64_t m_insertTimeUs = 0;
  // Can equal the list size once the last clip has ended; prepareEosPacket then pulls it back to
  // the last clip.
  int m_curClipIndex = 0;
  float m_trackVolume = 1.0f;
  MediaPtsState m_audioState;
  MediaPtsState m_videoState;
  // Clip half of the reference point. Track time is the track half plus the distance from this
  // value, scaled to the play time. If either half is RK_NOPTS, packets keep their clip times.
  int64_t m_llRefPointClipPtsUs = RK_NOPTS;
  int64_t m_llRefPointTrackPtsUs = RK_NOPTS;
  // Wins over a start derived from the packets sent so far, but only when it is above 0 and not
  // RK_MAXPTS.
  int64_t m_llNextClipStartTrackPtsUs = RK_NOPTS;
  // switchToNextClip opens no clip that would start at or after this time; RK_NOPTS means no
  // limit.
  int64_t m_forceEndTrackPtsUs = RK_NOPTS;
  // Audio before this time is dropped, video is still passed on, and filler ranges do not begin
  // before it.
  int64_t m_lowerBoundTrackPtsUs = RK_NOPTS;
  // Exclusive end: a PTS at or above it ends audio, a DTS at or above it ends video.
  int64_t m_upperBoundTrackPtsUs = RK_NOPTS;
  int64_t m_streamUpperBoundTrackPtsUs = RK_NOPTS;
  // Set on a demuxer EOF, at the upper bound, or when fillers have covered the range. The clip is
  // left only when this flag and the video one are both set.
  bool m_bCurClipAudioReachedEos = false;
  bool m_bCurClipVideoReachedEos = false;
  // Start of the span that no filler covers yet; each filler moves it forward towards
  // m_fillerMaxPtsUs.
  int64_t m_fillerFirstPtsUs = RK_NOPTS;
  int64_t m_fillerMaxPtsUs = RK_NOPTS;
  // Decides, with the video flag, which media type the end-of-stream wrapper names.
  bool m_bAudioEosSent = false;
  bool m_bVideoEosSent = false;
  int64_t m_totalDurationUs = 0;
  Config m_config;
  IRkDemuxerInterruptCallback* m_demuxerInterruptCb = nullptr;
  IRkDemuxerEventCallback* m_demuxEventCb = nullptr;
  void* m_demuxerAuxCb = nullptr;
  // The last times read per medium, in clip time; they are the base for packets that come with
  // neither PTS nor DTS.
  int64_t m_lastVideoPtsUs = 0;
  int64_t m_lastAudioPtsUs = 0;
  int64_t m_lastVideoDtsUs = 0;
  int64_t m_lastAudioDtsUs = 0;
  bool m_bLoopback = false;
  int64_t m_loopStartPosUs = 0;
  int64_t m_loopEndPosUs = 0;
  int16_t m_instanceId = 0;
  int16_t m_codecParamsCount = 0;
  int m_intPairA = 0;
  int m_intPairB = 0;
  int64_t skipEndTimeUs = 0;
  // Has audio fillers made even for a clip that contains audio.
  bool m_bInternalAudioDeselected = false;
  bool m_bChooseBestStartPacket = true;
  // Maps a program index to the switch id announced when that program's change packet arrives; -1
  // is sent if there is no entry. m_trackSwitchIds works the same way by stream index.
  std::map<int, int> m_programSwitchIds;
  std::map<int, int> m_trackSwitchIds;

  size_t m_preReadMaxPackets = kDefaultPreReadMaxPackets;
  int64_t m_preReadMaxBytes = kDefaultPreReadMaxBytes;
  int64_t m_preReadBytes = 0;  // bytes of the current search's pre-read list
  size_t m_preReadPeakPackets = 0;
  int64_t m_preReadPeakBytes = 0;
};
