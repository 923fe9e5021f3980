// The subtitle decoder on SRT and ASS files made by ffmpeg: display times
// against ffprobe, cleaned texts, ASS field extraction and its errors.
#include "media/core/subtitle/RkSubtitleDecoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "media/core/testing/RkSubtitlePlayerDouble.h"
#include "media/core/testing/RkSubtitleSuite.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/RunProcess.h"

namespace {

// One decoded cue. Both times count milliseconds from the start of the file, not from the packet,
// so they can be compared directly with the packet times of probeTimes.
struct Decoded {
  int64_t startMs, endMs;
  std::string text;
};

class RkSubtitleDecoderTest : public rk_test::RkSubtitleSuite<> {
 protected:
  // Every cue of a file through the decoder, packets read by libavformat.
  static std::vector<Decoded> decodeFile(const std::string& path) {
    std::vector<Decoded> out;
    AVFormatContext* fmt = nullptr;
    EXPECT_GE(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    // EXPECT_GE does not leave the function, so a failed open has to return here before fmt is
    // used. The empty result then fails the caller's count check.
    if (!fmt) return out;
    avformat_find_stream_info(fmt, nullptr);
    AVStream* stream = fmt->streams[0];
    RkCodecParameters* params = RkFFmpegWrapperUtils::AVCodecParametersToRkCodecParameters(stream->codecpar, 0, 1);
    RkCodecParametersWrapper wrapper;
    wrapper.setSubtitleCodecParams(params);
    // Released before the decoder sees the wrapper, so the decoder depends only on what the
    // wrapper holds.
    rkCodecParametersFree(&params);
    RkSubtitleDecoder decoder("test");
    EXPECT_EQ(decoder.SetCodecParametersWrapper(&wrapper), 0);
    // Holds for the SRT file as well, because FFmpeg's text subtitle decoders produce ASS events
    // and a matching header.
    EXPECT_NE(decoder.assHeader().find("[Events]"), std::string::npos);
    AVPacket* pkt = av_packet_alloc();
    // A negative result means end of file or a read error alike. A read cut short shows up as a
    // wrong number of cues.
    while (av_read_frame(fmt, pkt) >= 0) {
      RkPacket* packet =
          RkFFmpegWrapperUtils::AVPacketToRkPacket(pkt, AVMEDIA_TYPE_SUBTITLE, stream->time_base.num, stream->time_base.den);
      std::unique_ptr<RkSubtitle> sub;
      bool got = false;
      EXPECT_EQ(decoder.DecodeSubtitle(packet, &sub, &got), 0);
      // A packet that decodes without giving a subtitle is not an error here; it is only missing
      // from the result.
      if (got) {
        EXPECT_EQ(sub->av()->num_rects, 1u);
        const auto& extra = sub->extras().at(0);
        EXPECT_TRUE(extra.hasCue);
        // Masked, so that other cue flags may be set without failing the check.
        EXPECT_EQ(extra.cue.cueFlags & kRkSubtitleCueSnapToLines, kRkSubtitleCueSnapToLines);
        EXPECT_EQ(extra.cue.line, -1.0f);
        EXPECT_EQ(extra.cue.lineAlign, 2);
        // Takes the first text node only, so a cue of two lines has to arrive as one node with a
        // line feed inside.
        out.push_back({sub->av()->start_display_time, sub->av()->end_display_time, extra.cue.firstNode->text});
      }
      rkPacketFree(&packet);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
  }

  // Start and end of each packet in milliseconds, as ffprobe reports them.
  static std::vector<std::pair<int64_t, int64_t>> probeTimes(const std::string& path) {
    // With p=0 the section name is left out, so each output line is just "pts,duration" in
    // seconds.
    auto r = vantel::testing::runProcess({"ffprobe", "-v", "error", "-show_entries", "packet=pts_time,duration_time",
                                          "-of", "csv=p=0", path});
    EXPECT_EQ(r.status, 0) << r.describe();
    std::vector<std::pair<int64_t, int64_t>> times;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      // std::stod throws on an empty string, so blank lines are passed over.
      if (line.empty()) continue;
      const double pts = std::stod(line.substr(0, line.find(',')));
      const double dur = std::stod(line.substr(line.find(',') + 1));
      // Rounded, not truncated, since a decimal fraction held in a double can fall just below the
      // whole millisecond. A pts of 1.0 with a duration of 1.5 gives 1000 and 2500.
      times.emplace_back(std::llround(pts * 1000), std::llround((pts + dur) * 1000));
    }
    return times;
  }
};

TEST_F(RkSubtitleDecoderTest, SrtAndAssCuesHaveFfprobesTimesAndTheirTexts) {
  for (const char* name : {"a.srt", "a.ass"}) {
    SCOPED_TRACE(name);
    const auto cues = decodeFile(dir_->file(name));
    const auto times = probeTimes(dir_->file(name));
    // These must be ASSERTs: the loop and the checks after it index three entries of both vectors.
    ASSERT_EQ(cues.size(), 3u);
    ASSERT_EQ(times.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(cues[i].startMs, times[i].first) << i;
      EXPECT_EQ(cues[i].endMs, times[i].second) << i;
    }
    // Fixed values back up the comparison with ffprobe, which alone would also accept a wrongly
    // generated input file.
    EXPECT_EQ(cues[0].startMs, 1000);
    EXPECT_EQ(cues[0].endMs, 2500);
    // The comma matters because ASS separates its fields by commas, and the text must not be cut
    // at its own.
    EXPECT_EQ(cues[0].text, "cue one, with a comma");
    EXPECT_EQ(cues[1].text, "first line\nsecond line");
    EXPECT_EQ(cues[2].text, "cue three");
    EXPECT_EQ(cues[2].startMs, 5000);
    EXPECT_EQ(cues[2].endMs, 6000);
  }
}

// Has two Format lines on purpose. The one under [Events] names ten fields and is the one that
// counts; splitting by the three style fields would turn "3,0,Default,,0,0,0,,hello, world" into
// "Default,,0,0,0,,hello, world".
const char* const kHeader =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Under the same header the text follows nine commas when the line carries Start and End, but
// eight in the form FFmpeg's decoders write. Style overrides such as {\b1} are left in place by
// this step.
TEST(RkSubtitleDecoderTextTest, ExtractAssDialogueTextAsATable) {
  struct Case {
    const char* line;
    const char* header;
    const char* expected;
  };
  const Case cases[] = {
      // Ten fields with the times: the tenth, commas in the text included.
      {"0,0:00:01.00,0:00:02.50,Default,,0,0,0,,hello, world", kHeader, "hello, world"},
      // What FFmpeg's decoders write: ReadOrder first, no times.
      {"3,0,Default,,0,0,0,,hello, world", kHeader, "hello, world"},
      {"3,0,Default,,0,0,0,,{\\b1}bold{\\b0}", kHeader, "{\\b1}bold{\\b0}"},
      // Fewer commas than fields: whole.
      {"a,b,c", kHeader, "a,b,c"},
      {"", kHeader, ""},
      // No usable header: whole.
      {"0,0,Default,,0,0,0,,text", "", "0,0,Default,,0,0,0,,text"},
      {"0,0,Default,,0,0,0,,text", "[Events]\nno format here\n", "0,0,Default,,0,0,0,,text"},
      // A Format line without Start and End counts its own fields.
      {"x,y,text, more", "[Events]\nFormat: Layer, Style, Text\n", "text, more"},
  };
  for (const auto& c : cases) EXPECT_EQ(RkSubtitleDecoder::extractAssDialogueText(c.line, c.header), c.expected) << c.line;
}

// Rectangles made by hand: every "\N" becomes a line feed, the last CR LF goes.
TEST(RkSubtitleDecoderTextTest, CleaningBreaksEveryLineAndDropsTheLastCrLf) {
  struct Case {
    int type;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {SUBTITLE_TEXT, "one\\Ntwo\\Nthree", "one\ntwo\nthree"},
      {SUBTITLE_TEXT, "ends\r\n", "ends"},
      {SUBTITLE_TEXT, "a\r\nb\r\n", "a\r\nb"},
      {SUBTITLE_ASS, "1,0,Default,,0,0,0,,one\\Ntwo\\Nthree", "one\ntwo\nthree"},
  };
  for (const auto& c : cases) {
    RkSubtitle sub;
    AVSubtitle* av = sub.av();
    // The rectangles come from FFmpeg's allocator, the counterpart of the av_free calls in
    // avsubtitle_free. Zeroing leaves every pointer not set below null.
    av->num_rects = 2;
    av->rects = static_cast<AVSubtitleRect**>(av_mallocz(2 * sizeof(AVSubtitleRect*)));
    av->rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    // The type decides which string is filled: text for SUBTITLE_TEXT, ass for SUBTITLE_ASS. Only
    // the ASS case needs the header, to strip the eight leading fields.
    av->rects[0]->type = static_cast<AVSubtitleType>(c.type);
    (c.type == SUBTITLE_TEXT ? av->rects[0]->text : av->rects[0]->ass) = av_strdup(c.text);
    av->rects[1] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    av->rects[1]->type = SUBTITLE_BITMAP;
    RkSubtitleDecoder::cleanSubtitleRects(&sub, kHeader);
    // The bitmap still takes an entry, so extras and rectangles share their indices.
    ASSERT_EQ(sub.extras().size(), 2u);
    ASSERT_TRUE(sub.extras()[0].hasCue);
    EXPECT_EQ(sub.extras()[0].cue.firstNode->text, c.expected) << c.text;
    EXPECT_FALSE(sub.extras()[1].hasCue);  // a bitmap keeps no cue
  }
}

TEST(RkSubtitleDecoderTextTest, ErrorsBeforeAndWithoutParameters) {
  RkSubtitleDecoder decoder("test");
  EXPECT_EQ(decoder.SetCodecParametersWrapper(nullptr), RK_ERROR_GENERAL_INVALID_ARG);
  // A wrapper without subtitle parameters is refused with the same code as a null one.
  RkCodecParametersWrapper empty;
  EXPECT_EQ(decoder.SetCodecParametersWrapper(&empty), RK_ERROR_GENERAL_INVALID_ARG);
  RkPacket* packet = static_cast<RkPacket*>(std::malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  std::unique_ptr<RkSubtitle> sub;
  // Starts as true so that the false expected below proves the decoder wrote it.
  bool got = true;
  // Neither refused call above may leave the decoder half set up, so it still counts as
  // uninitialized.
  EXPECT_EQ(decoder.DecodeSubtitle(packet, &sub, &got), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_FALSE(got);
  EXPECT_EQ(sub, nullptr);
  // The decoder is still uninitialized, yet the code is now the one for a bad argument: arguments
  // are checked before the state.
  EXPECT_EQ(decoder.DecodeSubtitle(nullptr, &sub, &got), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(decoder.DecodeSubtitle(packet, nullptr, &got), RK_ERROR_GENERAL_INVALID_ARG);
  rkPacketFree(&packet);
}

}  // namespace
