/*
 * Opens an FFmpeg subtitle decoder from a track's codec parameters, decodes one packet at a time,
 * and stamps each result with play-clock times and cleaned text. SetCodecParametersWrapper has to
 * succeed before DecodeSubtitle can work; it also keeps the ASS header that the opened decoder
 * supplies. That header tells extractAssDialogueText how many fields stand before the text of an
 * event line. The result travels in an RkSubtitle, which owns both FFmpeg's record and the side
 * records that cleanSubtitleRects fills by rectangle index.
 */
#include "media/core/subtitle/RkSubtitleDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// A rectangle kind some FFmpeg builds add after the ASS kind; it and all
// rectangles after it are left alone.
constexpr int kRectTypeEndOfCues = 4;

// True when `field` reads like an ASS time (h:mm:ss.cc).
bool looksLikeTime(const std::string& field) {
  // A loose test that is enough to tell a time from the other fields: "0:00:01.50" passes, while
  // "0" and "Default" do not.
  return field.find(':') != std::string::npos && field.find('.') != std::string::npos;
}

// The `index`-th comma-separated field of `line` (0-based), or "" when absent.
std::string fieldAt(const std::string& line, int index) {
  // `start` moves just past one comma per skipped field. For "a,b,c" and index 1 it goes from 0 to
  // 2, the next comma is at 3, and "b" comes back. The last field has no comma after it and runs
  // to the end of the line.
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = line.find(',', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  const size_t end = line.find(',', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// The record must start zeroed, because the destructor runs avsubtitle_free on it even when no
// decoder ever filled it. The allocation can fail, so users check valid() before they touch av().
RkSubtitle::RkSubtitle() : subtitle_(static_cast<AVSubtitle*>(av_mallocz(sizeof(AVSubtitle)))) {}

RkSubtitle::~RkSubtitle() {
  if (subtitle_) {
    // avsubtitle_free releases the rectangles and their contents but not the record itself, hence
    // the separate av_free.
    avsubtitle_free(subtitle_);
    av_free(subtitle_);
  }
}

RkSubtitleDecoder::RkSubtitleDecoder(std::string logTag) : tag_(std::move(logTag)) {}

RkSubtitleDecoder::~RkSubtitleDecoder() {
  freeContext();
  assHeader_.clear();
  tag_.clear();
}

void RkSubtitleDecoder::freeContext() {
  if (codec_) avcodec_free_context(&codec_);
  codec_ = nullptr;
}

int RkSubtitleDecoder::SetCodecParametersWrapper(RkCodecParametersWrapper* wrapper) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "SetCodecParametersWrapper\n");
  if (!wrapper) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "codec_params_wrapper is null\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  if (!wrapper->subtitleParams) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "codec_params is null\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // The old decoder and header go before anything below can fail. A failed reopen therefore leaves
  // no decoder, and DecodeSubtitle reports "not initialized" instead of decoding with the previous
  // track's settings. A null argument returns earlier and keeps the old decoder.
  freeContext();
  assHeader_.clear();
  AVCodecParameters* params = RkFFmpegWrapperUtils::RkCodecParametersToAVCodecParameters(wrapper->subtitleParams);
  if (!params) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "av_codec_params is null\n");
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  int result = 0;
  // From here on no path returns early, so `params` is freed once at the end. The context holds
  // its own copy of the parameters by then.
  codec_ = avcodec_alloc_context3(nullptr);
  if (!codec_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "codec_ctx_ alloc failed\n");
    result = RK_ERROR_GENERAL_NO_MEMORY;
  } else if (const int err = avcodec_parameters_to_context(codec_, params); err < 0) {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_ERROR))
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Failed to fill the codec context, err:%s.\n",
                  RkFFmpegWrapperUtils::AVErrorToString(err).c_str());
    freeContext();
    result = RK_ERROR_DECODE_FILL_CONTEXT_FAILED;
  } else {
    // Packets carry microseconds.
    codec_->pkt_timebase = AVRational{1, 1000000};
    const AVCodec* codec = avcodec_find_decoder(codec_->codec_id);
    // A codec id without a decoder in this FFmpeg build takes the same error path as a failed
    // open.
    const int openErr = codec ? avcodec_open2(codec_, codec, nullptr) : AVERROR_DECODER_NOT_FOUND;
    if (openErr < 0) {
      if (rkCoreLogEnabled(RK_LOG_LEVEL_ERROR))
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "avcodec_open2 failed, err:%s.\n",
                    RkFFmpegWrapperUtils::AVErrorToString(openErr).c_str());
      freeContext();
      result = RK_ERROR_DECODE_OPEN_CODEC_FAILED;
    } else if (codec_->subtitle_header && codec_->subtitle_header_size > 0) {
      // The header exists only once the decoder is open, and it is copied by its size, not up to a
      // terminating zero.
      assHeader_.assign(reinterpret_cast<const char*>(codec_->subtitle_header), size_t(codec_->subtitle_header_size));
    }
  }
  avcodec_parameters_free(&params);
  return result;
}

// Clears *out and *got before any work, so an error or a packet that yields nothing leaves no
// subtitle from an earlier call behind. On failure the local RkSubtitle frees whatever the decoder
// had put into it.
int RkSubtitleDecoder::DecodeSubtitle(RkPacket* packet, std::unique_ptr<RkSubtitle>* out, bool* got) {
  if (!packet || !out) return RK_ERROR_GENERAL_INVALID_ARG;
  out->reset();
  if (got) *got = false;
  if (!codec_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "DecodeSubtitle, codec_ctx not init time %lld\n",
                static_cast<long long>(packet->dts));
    return RK_ERROR_GENERAL_NOT_INITIALIZED;
  }
  AVPacket* av = RkFFmpegWrapperUtils::RkPacketToAVPacket(packet);
  if (!av) return RK_ERROR_GENERAL_NO_MEMORY;
  auto subtitle = std::make_unique<RkSubtitle>();
  int result = 0;
  int gotSubtitle = 0;
  if (!subtitle->valid()) {
    result = RK_ERROR_GENERAL_NO_MEMORY;
  } else if (const int err = avcodec_decode_subtitle2(codec_, subtitle->av(), &gotSubtitle, av); err < 0) {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_ERROR))
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "avcodec_decode_subtitle2 failed, err:%s.\n",
                  RkFFmpegWrapperUtils::AVErrorToString(err).c_str());
    result = RK_ERROR_DECODE_RECEIVE_FRAME_FAILED;
  } else if (gotSubtitle) {
    cleanSubtitleRects(subtitle.get(), assHeader_);
    // Absolute times on the play clock replace FFmpeg's relative ones.
    subtitle->av()->start_display_time = static_cast<uint32_t>(packet->pts / 1000);
    // Packet times are microseconds: pts 5000000 with duration 2000000 gives start 5000 and end
    // 7000. A duration of 0 makes both times equal.
    subtitle->av()->end_display_time = static_cast<uint32_t>((packet->pts + packet->duration) / 1000);
  }
  av_packet_free(&av);
  if (got) *got = result == 0 && gotSubtitle;
  if (result == 0 && gotSubtitle) *out = std::move(subtitle);
  return result;
}

// Counts the commas before Text in the Format line and cuts the event line after as many. With
// "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text" the count is
// 9; for "0,0,Default,,0,0,0,,Hello, world" it drops to 8 and "Hello, world" remains. Commas
// inside the text survive because counting stops at Text. Whenever the header or line does not
// fit, the line comes back unchanged.
std::string RkSubtitleDecoder::extractAssDialogueText(const std::string& line, const std::string& header) {
  if (header.empty() || line.empty()) return line;
  const size_t events = header.find("[Events]");
  if (events == std::string::npos) return line;
  // The search starts at [Events] because the style section of an ASS header has a Format line of
  // its own.
  const size_t format = header.find("Format:", events);
  if (format == std::string::npos) return line;
  const size_t text = header.find("Text", format);
  if (text == std::string::npos || text <= format) return line;
  const std::string formatFields = header.substr(format, text - format);
  int n = 0;
  for (char c : formatFields) n += c == ',';
  if (n <= 0) return line;
  // FFmpeg's decoders write event lines as "ReadOrder,Layer,Style,...,Text":
  // Start and End are missing and ReadOrder is added, so where the header
  // lists Start and End and the line holds no time at Start's place, Text
  // follows one comma earlier.
  const size_t start = formatFields.find("Start");
  if (start != std::string::npos && formatFields.find("End", start) != std::string::npos) {
    int startIndex = 0;
    for (size_t i = 0; i < start; ++i) startIndex += formatFields[i] == ',';
    // In the example above Start is field 1. The line has "0" there, so one comma fewer counts; a
    // line with "0:00:01.00" in that place keeps all 9.
    if (!looksLikeTime(fieldAt(line, startIndex))) n -= 1;
  }
  if (n <= 0) return line;
  size_t pos = std::string::npos;
  for (int i = 0; i < n; ++i) {
    pos = line.find(',', pos == std::string::npos ? 0 : pos + 1);
    if (pos == std::string::npos) return line;
  }
  if (pos == 0) return line;
  return line.substr(pos + 1);
}

void RkSubtitleDecoder::cleanSubtitleRects(RkSubtitle* subtitle, const std::string& header) {
  if (!subtitle || !subtitle->valid()) return;
  AVSubtitle* av = subtitle->av();
  subtitle->extras().clear();
  // One side record per rectangle, bitmaps included, keeps the indices of both lists equal.
  // Rectangles that are skipped or never reached keep the default record with hasCue false.
  subtitle->extras().resize(av->num_rects);
  for (unsigned i = 0; i < av->num_rects; ++i) {
    AVSubtitleRect* rect = av->rects[i];
    if (!rect || static_cast<int>(rect->type) == kRectTypeEndOfCues) break;
    const char* raw = rect->type == SUBTITLE_TEXT ? rect->text : rect->type == SUBTITLE_ASS ? rect->ass : nullptr;
    if (!raw) continue;
    std::string text = raw;
    if (rect->type == SUBTITLE_ASS) text = extractAssDialogueText(text, header);
    // Every "\N" is a line break (not only the first one).
    for (size_t pos = text.find("\\N"); pos != std::string::npos; pos = text.find("\\N", pos + 1))
      text.replace(pos, 2, "\n");
    const size_t crlf = text.rfind("\r\n");
    if (crlf != std::string::npos) text.erase(crlf, 2);
    RkSubtitleRectExtra& extra = subtitle->extras()[i];
    // The length is in bytes of the cleaned text and must be taken before the text is moved into
    // the node below.
    extra.textLength = static_cast<int>(text.size());
    extra.hasCue = true;
    extra.cue.cueFlags |= kRkSubtitleCueSnapToLines;
    extra.cue.firstNode = std::make_unique<RkSubtitleTextNode>();
    extra.cue.firstNode->text = std::move(text);
  }
}
