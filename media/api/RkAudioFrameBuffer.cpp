/*
 * Answers the SDK's questions about an audio frame from the core frame's fields, read afresh on
 * each call. Sample format and channel layout pass through the mapping helpers, and the timestamp
 * is scaled. Without a frame the pointers are null, the format is -1 and the other frame values
 * are 0.
 */
#include "media/api/RkAudioFrameBuffer.h"

#include "media/api/RkFrameFormatMaps.h"
#include "media/api/RkFrameOps.h"
#include "media/api/RkValueTranslation.h"

RkAudioFrameBuffer::RkAudioFrameBuffer(RkFrame* frame, int32_t callbackArg1)
    : m_frame(rk_lorvex::rkFrameRef(frame)), m_callbackArg1(callbackArg1) {}

RkAudioFrameBuffer::~RkAudioFrameBuffer() {
  rk_lorvex::rkFrameRelease(m_frame);
  m_frame = nullptr;
}

uint8_t* const* RkAudioFrameBuffer::GetData() { return m_frame ? m_frame->data : nullptr; }

const int32_t* RkAudioFrameBuffer::GetLineSize() { return m_frame ? m_frame->linesize : nullptr; }

int32_t RkAudioFrameBuffer::GetSampleFormat() { return m_frame ? rk_lorvex::mapCoreSampleFormat(m_frame->format) : -1; }

int32_t RkAudioFrameBuffer::GetSampleRate() { return m_frame ? m_frame->sampleRate : 0; }

uint64_t RkAudioFrameBuffer::GetChannelLayout() {
  return m_frame ? rk_lorvex::ConvertCoreChannelLayout(m_frame->channelLayout) : 0;
}

// Integer division drops the remainder: a pts of 1999 gives 1, and -1999 gives -1.
int64_t RkAudioFrameBuffer::GetPtsMs() { return m_frame ? m_frame->pts / 1000 : 0; }

int32_t RkAudioFrameBuffer::GetSampleCount() { return m_frame ? m_frame->samples : 0; }

int32_t RkAudioFrameBuffer::GetChannels() { return m_frame ? m_frame->channels : 0; }

int32_t RkAudioFrameBuffer::GetFrameCallbackArg1() { return m_callbackArg1; }
