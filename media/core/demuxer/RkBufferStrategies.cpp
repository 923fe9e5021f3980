// The four buffer strategies and their factory.
#include <algorithm>
#include <new>

#include "media/core/demuxer/RkBufferStrategyJitter.h"
#include "media/core/demuxer/RkBufferStrategyMin.h"
#include "media/core/demuxer/RkBufferStrategyNormal.h"
#include "media/core/demuxer/RkBufferStrategyUnable.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkTimeUtils.h"

namespace rk_buffer_strategy {

namespace {

unsigned long long ull(int64_t value) { return static_cast<unsigned long long>(value); }
// Index 0 is video and 1 is audio, the order that m_threshold, m_lastPacketUs and m_lastAdjustUs
// share.
const char* kStreamNames[2] = {"video", "audio"};

}  // namespace

// A type without a case of its own gets the normal strategy, so null means only that the
// allocation failed. The caller owns the result.
IRkBufferStrategy* createBufferStrategy(int trackType, const RkBufferStrategyConfig& config,
                                        IRkPacketQuantity* quantity) {
  switch (config.type) {
    case RK_BUFFER_STRATEGY_UNABLE: return new (std::nothrow) RkBufferStrategyUnable(trackType, config, quantity);
    case RK_BUFFER_STRATEGY_JITTER: return new (std::nothrow) RkBufferStrategyJitter(trackType, config, quantity);
    case RK_BUFFER_STRATEGY_MIN: return new (std::nothrow) RkBufferStrategyMin(trackType, config, quantity);
    default: return new (std::nothrow) RkBufferStrategyNormal(trackType, config, quantity);
  }
}

// ------------------------------------------------------------------ unable

RkBufferStrategyUnable::RkBufferStrategyUnable(int trackType, const RkBufferStrategyConfig& config,
                                               IRkPacketQuantity* quantity)
    : RkBufferStrategyBase("RkBufferStrategyUnable", trackType, config, quantity) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, " Construct.");
}

// --------------------------------------------------------------------- min

RkBufferStrategyMin::RkBufferStrategyMin(int trackType, const RkBufferStrategyConfig& config,
                                         IRkPacketQuantity* quantity)
    : RkBufferStrategyBase("RkBufferStrategyMin", trackType, config, quantity) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, " Construct.");
}

// Compares freshly read durations with a fixed minimum and leaves anything below it to
// lowWaterTest. Each limit is capped at the stream's capacity: with a minimum of 1000000 and a
// capacity of 600000, high comes at 600000, where an uncapped limit would ask for more than the
// capacity.
int RkBufferStrategyMin::DetermineBufferWaterMark() {
  readQuantities();
  const int64_t audioLimit = std::min(m_config.minBufferingPacketDurationUs, m_audioCapacityUs);
  const int64_t videoLimit = std::min(m_config.minBufferingPacketDurationUs, m_videoCapacityUs);
  if (m_audioCount % 30 == 1 || m_videoCount % 30 == 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "isbuffering, audiopktcnt:%d, videopktcnt:%d\n", m_audioCount, m_videoCount);
  }
  const bool audioHigh = m_audioDurationUs >= audioLimit;
  const bool videoHigh = m_videoDurationUs >= videoLimit;
  // On a track with both media types (2) one stream at its limit is enough. A type other than 0, 1
  // and 2 never gives high here.
  const bool high = (m_trackType == 2 && (audioHigh || videoHigh)) || (m_trackType == 1 && audioHigh) ||
                    (m_trackType == 0 && videoHigh);
  if (!high) return lowWaterTest();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag,
              "min buffering high watermark, audio(pktcnt:%d durationUs:%lld), video(pktcnt:%d durationUs:%lld), "
              "audiocapacity:%lld, videocapacity:%lld, aHighWaterMarkThresholdUs:%lld, vHighWaterMarkThresholdUs:%lld\n",
              m_audioCount, rkLogInt64(m_audioDurationUs), m_videoCount,
              rkLogInt64(m_videoDurationUs), rkLogInt64(m_audioCapacityUs),
              rkLogInt64(m_videoCapacityUs), rkLogInt64(audioLimit),
              rkLogInt64(videoLimit));
  return RK_BUFFER_WATER_MARK_HIGH;
}

// ------------------------------------------------------------------ normal

void RkBufferStrategyNormal::CalcHighWaterMarkThreshold(int64_t* audioLimit, int64_t* videoLimit) {
  *audioLimit = std::min(m_config.minBufferingPacketDurationUs, m_audioCapacityUs);
  *videoLimit = std::min(m_config.minBufferingPacketDurationUs, m_videoCapacityUs);
  // Handles sources that deliver long runs of one media type. If one stream meets its limit while
  // the other holds no more than the margin, high would end buffering with the other nearly empty.
  // So the full stream's limit moves to its capacity less the margin, and the other keeps its
  // plain limit. With limits of 1000000 and an audio capacity of 10000000, audio must then reach
  // 10000000 minus kBadInterleavingMarginUs, unless video gets to 1000000 first.
  if (m_trackType == 2 && !m_overrideActive) {
    if (m_audioDurationUs >= *audioLimit && m_videoDurationUs <= kBadInterleavingMarginUs) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "AVBadIntervaling by video!");
      m_overrideActive = true;
      m_audioOverrideUs = m_audioCapacityUs - kBadInterleavingMarginUs;
      m_videoOverrideUs = *videoLimit;
    }
    if (m_videoDurationUs >= *videoLimit && m_audioDurationUs <= kBadInterleavingMarginUs) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "AVBadIntervaling by audio!");
      m_overrideActive = true;
      m_videoOverrideUs = m_videoCapacityUs - kBadInterleavingMarginUs;
      m_audioOverrideUs = *audioLimit;
    }
  }
  // The stored pair replaces the limits computed above on every call until
  // DetermineBufferWaterMark reports high, even if capacities change meanwhile.
  if (m_overrideActive) {
    *audioLimit = m_audioOverrideUs;
    *videoLimit = m_videoOverrideUs;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag,
                "ExpandThreshold, videoDurationUs(cur:%llu, max:%llu), audioDurationUs(cur:%llu, max:%llu), need change "
                "Threshold(audio:%llu, video:%llu).\n",
                ull(m_videoDurationUs), ull(m_videoCapacityUs), ull(m_audioDurationUs), ull(m_audioCapacityUs),
                ull(*audioLimit), ull(*videoLimit));
  }
}

// Tracks a buffering period across calls: a low mark opens it, high closes it and logs its length.
// The quantities must be read before the limits, because the interleaving test uses the current
// durations.
int RkBufferStrategyNormal::DetermineBufferWaterMark() {
  readQuantities();
  int64_t audioLimit = 0;
  int64_t videoLimit = 0;
  CalcHighWaterMarkThreshold(&audioLimit, &videoLimit);
  if (m_inBufferingPeriod && (m_audioCount % 30 == 1 || m_videoCount % 30 == 1)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag,
                "normal buffering, isSameBufferingPeriod:%d, audio(pktcnt:%d durationUs:%llu), video(pktcnt:%d "
                "durationUs:%llu)\n",
                m_inBufferingPeriod ? 1 : 0, m_audioCount, ull(m_audioDurationUs), m_videoCount, ull(m_videoDurationUs));
  }
  const bool high = (hasAudio() && m_audioDurationUs >= audioLimit) || (hasVideo() && m_videoDurationUs >= videoLimit);
  if (high) {
    // Each high mark drops the raised limits, so the next fill is judged for interleaving afresh.
    m_overrideActive = false;
    if (m_inBufferingPeriod) {
      m_inBufferingPeriod = false;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "normal buffering high watermark, costtimeUs:%llu\n",
                  ull(rkTickCountUs() - m_periodStartUs));
    }
    return RK_BUFFER_WATER_MARK_HIGH;
  }
  const int mark = lowWaterTest();
  // Further low marks inside the period keep the start time, so the logged cost runs from the
  // first one.
  if (mark == RK_BUFFER_WATER_MARK_LOW && !m_inBufferingPeriod) {
    m_inBufferingPeriod = true;
    m_periodStartUs = rkTickCountUs();
  }
  return mark;
}

// ------------------------------------------------------------------ jitter

RkBufferStrategyJitter::RkBufferStrategyJitter(int trackType, const RkBufferStrategyConfig& config,
                                               IRkPacketQuantity* quantity)
    : RkBufferStrategyBase("RkBufferStrategyJitter", trackType, config, quantity), m_params(config.jitterParams) {
  // The other methods use m_params without a null test, so it must be set here.
  if (!m_params) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "jitter_buffer_config_params_ is null, generate default configuration!\n");
    m_params = std::make_shared<RkJitterBufferConfigParams>();
  }
  m_threshold[0] = m_threshold[1] = config.minBufferingPacketDurationUs;
}

// Works on the durations last read. onBufferingEvent gets here without reading them again, so its
// adjustments may rest on values older than the packet just reported. The capacity cap keeps high
// reachable when a threshold has grown beyond it.
bool RkBufferStrategyJitter::HaveBuffersReachedHighWaterMark() const {
  const bool audio = m_audioDurationUs >= std::min(m_threshold[1], m_audioCapacityUs);
  const bool video = m_videoDurationUs >= std::min(m_threshold[0], m_videoCapacityUs);
  switch (m_trackType) {
    case 2: return audio || video;
    case 1: return audio;
    case 0: return video;
    default: return false;
  }
}

int RkBufferStrategyJitter::DetermineBufferWaterMark() {
  readQuantities();
  if (!HaveBuffersReachedHighWaterMark()) return lowWaterTest();
  if (m_audioCount % 30 == 1 && m_videoCount % 30 == 1) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag,
                "jitter buffering high watermark, audio(pktcnt:%d durationUs:%lld), video(pktcnt:%d durationUs:%lld), "
                "audiocapacity:%lld, videocapacity:%lld, audio high watermark Threshold:%lld us, video high watermark "
                "Threshold:%lld us\n",
                m_audioCount, rkLogInt64(m_audioDurationUs), m_videoCount,
                rkLogInt64(m_videoDurationUs), rkLogInt64(m_audioCapacityUs),
                rkLogInt64(m_videoCapacityUs), rkLogInt64(m_threshold[1]),
                rkLogInt64(m_threshold[0]));
  }
  return RK_BUFFER_WATER_MARK_HIGH;
}

// Stamps before checking, so the stream that just delivered looks recent and a gap normally shows
// on the other one. An event of another media type stamps nothing but still runs the check.
void RkBufferStrategyJitter::onBufferingEvent(const RkBufferingPacketEvent* event) {
  if (!event) return;
  if (event->mediaType == 0) m_lastPacketUs[0] = rkTickCountUs();
  if (event->mediaType == 1) m_lastPacketUs[1] = rkTickCountUs();
  CheckAdjustIntervalToIncrease();
}

// Raises a threshold after a packet gap and lowers it while packets keep coming. Video is tested
// first and a matching branch returns even when it changes nothing. So one event moves at most one
// threshold, and audio is looked at only when neither test holds for video, for example before the
// first video packet.
void RkBufferStrategyJitter::CheckAdjustIntervalToIncrease() {
  const int64_t now = rkTickCountUs();
  // This pass only starts both clocks, so no threshold moves until the adjust interval has gone
  // by.
  if (m_lastAdjustUs[0] == 0) {
    m_lastAdjustUs[0] = m_lastAdjustUs[1] = now;
    return;
  }
  // Scaled by 1000 to match the microsecond clock. A packet interval of 500 gives a gap of 500000:
  // a stream last seen at 2000000 is late from 2500001 on, and at exactly 2500000 neither branch
  // below applies.
  const int64_t gap = m_params->jitter_packet_interval_threshold * 1000;
  const int64_t interval = m_params->jitter_adjust_interval_threshold * 1000;
  for (int stream = 0; stream < 2; ++stream) {
    const int64_t last = m_lastPacketUs[stream];
    const int64_t buffered = stream == 0 ? m_videoDurationUs : m_audioDurationUs;
    if (last != 0 && now > last + gap && !HaveBuffersReachedHighWaterMark()) {
      // A threshold of zero or less is never raised.
      if (m_threshold[stream] <= 0 || now - m_lastAdjustUs[stream] <= interval) return;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag,
                  "%s, adjust_interval_time_us:%lld jitter_adjust_interval_threshold_us_:%lld "
                  "high_watermark_threshold_us:%lld\n",
                  kStreamNames[stream], rkLogInt64(now - m_lastAdjustUs[stream]),
                  rkLogInt64(interval), rkLogInt64(m_threshold[stream]));
      // Stamped even if the bound then leaves the threshold as it was, so such an attempt also
      // uses up the interval.
      m_lastAdjustUs[stream] = now;
      IncreaseHighWaterMarkThreshold(stream);
      return;
    }
    if (last != 0 && now < last + gap && buffered > 0) {
      // An adjust interval of zero turns lowering off, while raising stays possible.
      if (m_params->jitter_adjust_interval_threshold == 0 || now - m_lastAdjustUs[stream] <= interval) return;
      m_lastAdjustUs[stream] = now;
      DecreaseHighWaterMarkThreshold(stream);
      return;
    }
  }
}

void RkBufferStrategyJitter::IncreaseHighWaterMarkThreshold(int stream) {
  const char* name = kStreamNames[stream];
  // From 1000000, a step of 200 gives 1200000, or 1100000 if the maximum is 1100. A maximum of
  // zero means no upper bound.
  int64_t next = m_threshold[stream] + m_params->jitter_per_increase_duration * 1000;
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, m_tag, "%s, IncreaseHighWaterMarkThreshold, jitter_per_increase_duration_us_:%lld, threshold: %lld\n",
              name, rkLogInt64(m_params->jitter_per_increase_duration * 1000),
              rkLogInt64(next));
  const int64_t maximum = m_params->jitter_max_increase_duration * 1000;
  if (m_params->jitter_max_increase_duration != 0 && next > maximum) {
    next = maximum;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag,
                "%s, IncreaseHighWaterMarkThreshold, max adjustment threshold exceeded, jitter_max_increase_duration_us_:%lld\n",
                name, rkLogInt64(maximum));
  }
  // The threshold may start above the maximum. At 3000000 with a maximum of 2000000 the bounded
  // value is lower and is dropped, so an increase never shortens the threshold.
  if (next > m_threshold[stream]) {
    m_threshold[stream] = next;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "%s, IncreaseHighWaterMarkThreshold high_watermark_threshold_us:%lld\n", name,
                rkLogInt64(next));
  }
}

void RkBufferStrategyJitter::DecreaseHighWaterMarkThreshold(int stream) {
  const char* name = kStreamNames[stream];
  int64_t next = m_threshold[stream] - m_params->jitter_per_decrease_duration * 1000;
  RK_CORE_LOG(RK_LOG_LEVEL_DEBUG, m_tag, "%s, DecreaseHighWaterMarkThreshold, jitter_per_decrease_duration_us_:%lld, threshold: %lld\n",
              name, rkLogInt64(m_params->jitter_per_decrease_duration * 1000),
              rkLogInt64(next));
  const int64_t minimum = m_params->jitter_min_decrease_duration * 1000;
  // Zero means no lower bound. The threshold can then fall to zero or below, where
  // CheckAdjustIntervalToIncrease no longer raises it.
  if (m_params->jitter_min_decrease_duration != 0 && next < minimum) {
    next = minimum;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag,
                "%s, DecreaseHighWaterMarkThreshold, min adjustment threshold exceeded, jitter_min_decrease_duration_us_:%lld\n",
                name, rkLogInt64(minimum));
  }
  // Guards the opposite case: at 500000 with a minimum of 800000 the bounded value is higher and
  // is dropped, so a decrease never lengthens the threshold.
  if (next < m_threshold[stream]) {
    m_threshold[stream] = next;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "%s, DecreaseHighWaterMarkThreshold high_watermark_threshold_us:%lld\n", name,
                rkLogInt64(next));
  }
}

}  // namespace rk_buffer_strategy
