/*
 * Copies the packet queue's counts, buffered durations and capacities into the shared fields and
 * tests those copies for low water. The test never asks the queue itself, so readQuantities() has
 * to run first for the answer to be current.
 */
#include "media/core/demuxer/RkBufferStrategyBase.h"

#include "media/core/queues/IRkPacketQuantity.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"

namespace rk_buffer_strategy {

void RkBufferStrategyBase::readQuantities() {
  if (!m_quantity) return;
  m_audioCount = m_quantity->getAudioPacketCnt();
  m_videoCount = m_quantity->getVideoPacketCnt();
  m_audioDurationUs = m_quantity->getAudioBufferedDurationUs();
  m_videoDurationUs = m_quantity->getVideoBufferedDurationUs();
  m_audioCapacityUs = m_quantity->getAudioMaxBufferDurationUs();
  m_videoCapacityUs = m_quantity->getVideoMaxBufferDurationUs();
}

int RkBufferStrategyBase::lowWaterTest() {
  bool low;
  switch (m_trackType) {
    case 0: low = m_videoCount <= 1; break;
    case 1: low = m_audioCount <= 1; break;
    // One starving stream is not enough here: 1 audio and 5 video packets give BETWEEN.
    case 2: low = m_audioCount <= 1 && m_videoCount <= 1; break;
    default: return RK_BUFFER_WATER_MARK_BETWEEN;
  }
  if (!low) return RK_BUFFER_WATER_MARK_BETWEEN;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_tag, "track_type_:%s low watermark!\n", getRkTrackTypeName(m_trackType));
  return RK_BUFFER_WATER_MARK_LOW;
}

}  // namespace rk_buffer_strategy
