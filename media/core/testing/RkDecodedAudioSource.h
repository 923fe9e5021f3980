// A stand-in for the audio decoder thread in playback tests: decodes an audio
// file with libavcodec and writes each decoded frame, wrapped with its pts and
// its position on the play timeline, into a frame sink (the post-processing
// chain), repeating a write answered "try again"; a last event-only wrapper
// carries the end of stream.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/core/queues/IRkFrameWrite.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkFrameWrapper.h"

namespace rk_test {

class RkDecodedAudioSource {
 public:
  explicit RkDecodedAudioSource(std::string path) : m_path(std::move(path)) {}

  // Sample counts of the frames written, in order.
  const std::vector<int>& frameSamples() const { return m_samples; }

  // Writes the whole file into `sink`; false when the file cannot be decoded.
  // `stop` is asked before every write.
  bool run(IRkFrameWrite* sink, const std::function<bool()>& stop = {}) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, m_path.c_str(), nullptr, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
    const int stream = ok ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    AVCodecContext* dec = nullptr;
    if (stream >= 0) {
      const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
      dec = codec ? avcodec_alloc_context3(codec) : nullptr;
      ok = dec && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 &&
           avcodec_open2(dec, codec, nullptr) >= 0;
    } else {
      ok = false;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t nextPtsUs = 0;
    auto drain = [&]() {
      while (avcodec_receive_frame(dec, frame) >= 0) {
        if (frame->nb_samples > 0 && !(stop && stop())) {
          RkFrame* f = RkFFmpegWrapperUtils::AVFrameToRkFrame(frame);
          if (f) {
            f->pts = nextPtsUs;
            RkFrameWrapper w;
            w.frame = f;
            w.unscaledPtsUs = nextPtsUs;
            write(sink, &w, stop);
            m_samples.push_back(frame->nb_samples);
            nextPtsUs += static_cast<int64_t>(frame->nb_samples) * 1000000 / frame->sample_rate;
          }
        }
        av_frame_unref(frame);
      }
    };
    while (ok && av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) drain();
      av_packet_unref(pkt);
    }
    if (ok) {
      avcodec_send_packet(dec, nullptr);
      drain();
      RkFrameWrapper eos;
      eos.unscaledPtsUs = nextPtsUs;
      eos.endingEvent.typeFlags = RkAVDataEndingEvent::EOS;
      write(sink, &eos, stop);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return ok;
  }

 private:
  static void write(IRkFrameWrite* sink, RkFrameWrapper* w, const std::function<bool()>& stop) {
    while (sink->writeFrame(w) == RK_ERROR_GENERAL_TRY_AGAIN) {
      if (stop && stop()) return;
    }
  }

  std::string m_path;
  std::vector<int> m_samples;
};

}  // namespace rk_test
