// Stream containers, stream and program records and the open options, on
// FFmpeg streams and programs built by hand.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "media/core/demuxer/RkAVStreamContainer.h"
#include "media/core/demuxer/RkFFmpegDemuxer.h"
#include "media/core/demuxer/RkFFmpegOptions.h"
#include "media/core/demuxer/RkFFmpegProgramInfo.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/testing/RkCoreLogCapture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Checks how FFmpeg stream, program and container metadata becomes the demuxer's own records, and
// how the open options become an AVDictionary. HandMadeStreams owns a format context and hands out
// AVStream pointers, which go into stream containers or through createRkStreamFromAVStream. Those
// pointers live only as long as the context, so the tests declare the helper before whatever uses
// them. Program and container metadata is set directly with av_dict_set. The option tests set
// public fields and read the outcome through filled(), which turns the dictionary into a map.
struct ContextDeleter {
  void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};

// A format context holding streams described by hand.
class HandMadeStreams {
 public:
  HandMadeStreams() : context_(avformat_alloc_context()) {}
  // The context keeps ownership of the returned stream. Indexes follow the order of the add calls
  // across all media types, and the tests rely on that order for their expected stream ids.
  AVStream* add(AVMediaType type, std::map<std::string, std::string> metadata = {},
                AVDiscard discard = AVDISCARD_DEFAULT) {
    AVStream* stream = avformat_new_stream(context_.get(), nullptr);
    stream->codecpar->codec_type = type;
    stream->discard = discard;
    stream->time_base = {1, 1000};
    // With flags 0, av_dict_set copies key and value, so the map may go away afterwards. An empty
    // value is stored as an empty entry, not dropped.
    for (const auto& [key, value] : metadata) av_dict_set(&stream->metadata, key.c_str(), value.c_str(), 0);
    return stream;
  }

 private:
  std::unique_ptr<AVFormatContext, ContextDeleter> context_;
};

// One context feeds two containers, so stream ids run across both while the generated names count
// separately in each.
TEST(RkAVStreamContainer, NamesNumbersAndTheCurrentStream) {
  HandMadeStreams streams;
  RkAVStreamContainer audio;
  RkAVStreamContainer video;
  EXPECT_EQ(audio.m_currentStreamId, -1);
  EXPECT_EQ(audio.m_nextStreamId, -1);

  audio.addStream(streams.add(AVMEDIA_TYPE_AUDIO, {}, AVDISCARD_ALL));  // index 0, discarded
  audio.addStream(streams.add(AVMEDIA_TYPE_AUDIO, {{"title", "Commentary"}}));
  audio.addStream(streams.add(AVMEDIA_TYPE_AUDIO, {{"title", ""}}));
  audio.addStream(streams.add(AVMEDIA_TYPE_AUDIO));
  video.addStream(streams.add(AVMEDIA_TYPE_VIDEO));
  // Data and attachment streams take indexes 5 and 6 in the context but get no entry, so the audio
  // container stays at four.
  audio.addStream(streams.add(AVMEDIA_TYPE_DATA));
  audio.addStream(streams.add(AVMEDIA_TYPE_ATTACHMENT));

  ASSERT_EQ(audio.entries().size(), 4u);
  // A stream without a title is named by its place in the container, counting titled ones too: the
  // fourth is audio_4, not audio_2. An empty title still counts as a title and stays empty.
  const char* const names[] = {"audio_1", "Commentary", "", "audio_4"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(audio.entries()[i].description, names[i]) << i;
    // Id and position agree only because the four audio streams were the first ones added to the
    // context.
    EXPECT_EQ(audio.entries()[i].streamId, static_cast<int>(i));
    EXPECT_EQ(audio.entries()[i].codecId, 0);
  }
  EXPECT_EQ(audio.entries()[0].discard, AVDISCARD_ALL);
  // The first stream FFmpeg does not discard is current.
  EXPECT_EQ(audio.m_currentStreamId, 1);
  // This is the name of the last entry, although the current stream is 1, "Commentary".
  EXPECT_EQ(audio.description(), "audio_4");
  ASSERT_EQ(video.entries().size(), 1u);
  EXPECT_EQ(video.entries()[0].description, "video_1");
  EXPECT_EQ(video.m_currentStreamId, 4);
  EXPECT_TRUE(audio.containsStream(3));
  // Stream 4 exists in the context, but it was added to the video container.
  EXPECT_FALSE(audio.containsStream(4));

  // release forgets entries and the current stream, not the next id.
  audio.m_nextStreamId = 2;
  audio.release();
  EXPECT_TRUE(audio.entries().empty());
  EXPECT_EQ(audio.m_currentStreamId, -1);
  EXPECT_EQ(audio.m_nextStreamId, 2);
  audio.addStream(streams.add(AVMEDIA_TYPE_AUDIO));
  // The name count starts again after release: this stream has index 7 in the context.
  EXPECT_EQ(audio.entries()[0].description, "audio_1");
}

TEST(RkStreamRecords, HlsTagsRotationAndSelection) {
  HandMadeStreams streams;
  RkFFmpegDemuxer demuxer;
  struct Case {
    const char* name;
    AVMediaType type;
    std::map<std::string, std::string> metadata;
    AVDiscard discard;
  };
  AVStream* plain = streams.add(AVMEDIA_TYPE_VIDEO, {{"rotate", "-90"}});
  AVStream* tagged = streams.add(AVMEDIA_TYPE_AUDIO,
                                 {{"select_default", "0"}, {"AUTO_SELECT", "1"}, {"channels", "6"},
                                  {"variant_bitrate", "4294967295"}, {"average_bandwidth", "9000000000"},
                                  {"framerate", "29.97"}, {"groupid", "aud"}, {"language", "fra"},
                                  {"comment", "c"}, {"codecs", "mp4a.40.2"}, {"title", "French"}},
                                 AVDISCARD_ALL);
  AVStream* rotated = streams.add(AVMEDIA_TYPE_VIDEO, {{"rotate", "90"}, {"bandwidth", "1200000"}});
  AVStream* data = streams.add(AVMEDIA_TYPE_DATA);

  // The caller owns the returned record, hence the unique_ptr.
  std::unique_ptr<RkStream> first(demuxer.createRkStreamFromAVStream(plain));
  ASSERT_TRUE(first);
  // A rotate tag of -90 gives 0, whereas the 90 of the third stream is kept.
  EXPECT_EQ(first->rotation, 0);
  EXPECT_EQ(first->description, "video_1");
  EXPECT_TRUE(first->selected);
  // The tag record exists even when the stream has no HLS keys: both select flags then default to
  // true and the numbers to -1.
  ASSERT_TRUE(first->hlsTag);
  EXPECT_TRUE(first->hlsTag->selectDefault);
  EXPECT_TRUE(first->hlsTag->autoSelect);
  EXPECT_EQ(first->hlsTag->channels, -1);
  EXPECT_EQ(first->hlsTag->bandwidth, -1);
  EXPECT_EQ(first->hlsTag->averageBandwidth, -1);
  EXPECT_EQ(first->hlsTag->frameRate, -1.0f);
  EXPECT_EQ(first->mediaType, RK_MEDIA_TYPE_VIDEO);

  std::unique_ptr<RkStream> second(demuxer.createRkStreamFromAVStream(tagged));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->description, "French");
  // Follows from AVDISCARD_ALL on the stream; the first one, with default discard, is selected.
  EXPECT_FALSE(second->selected);
  EXPECT_EQ(second->language, "fra");
  EXPECT_EQ(second->comment, "c");
  EXPECT_FALSE(second->hlsTag->selectDefault);
  EXPECT_TRUE(second->hlsTag->autoSelect);
  EXPECT_EQ(second->hlsTag->channels, 6);
  // A 32-bit value, sign-extended, as the playlist tag is read.
  EXPECT_EQ(second->hlsTag->bandwidth, -1);
  // Unlike the bandwidth above, this is read as 64 bits: 9000000000 does not fit in 32.
  EXPECT_EQ(second->hlsTag->averageBandwidth, 9000000000LL);
  EXPECT_FLOAT_EQ(second->hlsTag->frameRate, 29.97f);
  EXPECT_EQ(second->hlsTag->groupId, "aud");
  EXPECT_EQ(second->hlsTag->codecs, "mp4a.40.2");

  std::unique_ptr<RkStream> third(demuxer.createRkStreamFromAVStream(rotated));
  EXPECT_EQ(third->rotation, 90);
  // Numbering goes by media type, so the audio stream created in between does not count. The
  // bandwidth here comes from the "bandwidth" key, on the tagged stream from "variant_bitrate".
  EXPECT_EQ(third->description, "video_2");
  EXPECT_EQ(third->hlsTag->bandwidth, 1200000);

  // Data streams and a null stream give no record, so callers must expect null.
  EXPECT_EQ(demuxer.createRkStreamFromAVStream(data), nullptr);
  EXPECT_EQ(demuxer.createRkStreamFromAVStream(nullptr), nullptr);
}

TEST(RkFFmpegProgramInfo, DefaultsWithoutMetadataAndVariantBitrate) {
  RkFFmpegProgramInfo info;
  // A null program is accepted and leaves the defaults; the missing strings are the literal text
  // "null", not empty.
  info.fillProgram(nullptr);
  EXPECT_EQ(info.bandwidth, -1);
  EXPECT_EQ(info.resolution, "null");
  EXPECT_EQ(info.url, "null");

  AVProgram program{};
  info.fillProgram(&program);
  EXPECT_EQ(info.bandwidth, -1);
  // Without a "bandwidth" key the variant bitrate is used instead.
  av_dict_set(&program.metadata, "variant_bitrate", "545600", 0);
  info.fillProgram(&program);
  EXPECT_EQ(info.bandwidth, 545600);
  EXPECT_EQ(info.url, "null");
  // Both keys are now present, and 800000 from "bandwidth" wins over 545600.
  av_dict_set(&program.metadata, "bandwidth", "800000", 0);
  av_dict_set(&program.metadata, "resolution", "640x360", 0);
  info.fillProgram(&program);
  EXPECT_EQ(info.bandwidth, 800000);
  EXPECT_EQ(info.resolution, "640x360");
  // The program sits on the stack and no context owns it, so its metadata has to be freed by hand.
  av_dict_free(&program.metadata);
}

TEST(RkStreamRecords, HlsSeparateStreamMetadata) {
  // Only the flag text "1" turns the property on; "2" does not. A negative timestamp such as -1 is
  // reported as INT64_MIN, the same as a missing one.
  const struct {
    const char* flag;       // null: key missing
    const char* timestamp;  // null: key missing
    bool expectFlag;
    int64_t expectTimestamp;
  } cases[] = {
      {"1", "90000", true, 90000},
      {"1", "-1", true, INT64_MIN},
      {"0", nullptr, false, INT64_MIN},
      {"2", "-9223372036854775808", false, INT64_MIN},
  };
  for (const auto& c : cases) {
    RkFFmpegDemuxer demuxer;
    std::unique_ptr<AVFormatContext, ContextDeleter> context(avformat_alloc_context());
    if (c.flag) av_dict_set(&context->metadata, "hls_stream_seperate", c.flag, 0);
    if (c.timestamp) av_dict_set(&context->metadata, "hls_stream_seperate_start_timestamp", c.timestamp, 0);
    demuxer.readHlsSeparateStreamInfo(context.get());
    RkDemuxerPropertyValue value;
    // A stale value, so the check for 0 below proves that reading the flag property also resets
    // the number.
    value.value = 5;
    EXPECT_EQ(demuxer.getProperty(RK_DEMUXER_PROPERTY_HLS_SEPARATE_STREAM, &value), RK_OK);
    EXPECT_EQ(value.flag, c.expectFlag) << c.flag;
    EXPECT_EQ(value.value, 0);
    EXPECT_EQ(demuxer.getProperty(RK_DEMUXER_PROPERTY_HLS_SEPARATE_START_TIMESTAMP, &value), RK_OK);
    EXPECT_EQ(value.value, c.expectTimestamp) << (c.timestamp ? c.timestamp : "missing");
    // In the cases with flag "1" the previous call left this true, so reading the timestamp must
    // clear it.
    EXPECT_FALSE(value.flag);
  }
}

// Entry strings belong to the dictionary, so they are copied into the map before it is freed.
// Starting from a null entry, the empty key with AV_DICT_IGNORE_SUFFIX matches each entry in turn.
std::map<std::string, std::string> filled(const RkFFmpegOptions& options) {
  AVDictionary* dictionary = nullptr;
  options.fillOptions(&dictionary);
  std::map<std::string, std::string> out;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) out[entry->key] = entry->value;
  av_dict_free(&dictionary);
  return out;
}

TEST(RkFFmpegOptions, DictionaryEntries) {
  struct Case {
    const char* name;
    int64_t jitter;
    int32_t startIndex, resolution;
    int64_t bandwidth;
    std::string expectJitter;
    bool expectResolution, expectBandwidth;
  };
  // Jitter has a floor of 1000000: 500000 and the unset -1 are raised to it, 2000000 passes
  // unchanged. For the preferences -1 means unset and 0 is a real value, so bandwidth 0 is
  // written, and start index 0 suppresses both resolution and bandwidth.
  const Case cases[] = {
      {"small jitter", 500000, -1, -1, -1, "1000000", false, false},
      {"unset jitter", -1, -1, 720, 800000, "1000000", true, true},
      {"large jitter", 2000000, -1, -1, 0, "2000000", false, true},
      {"start index wins", 0, 0, 720, 800000, "1000000", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RkFFmpegOptions options;
    options.m_url = "/media/a.m3u8";
    options.m_maxDtsJitterUs = c.jitter;
    options.m_programPreferredStartIndex = c.startIndex;
    options.m_programPreferredResolution = c.resolution;
    options.m_programPreferredBandwidth = c.bandwidth;
    // Reading a missing key with [] inserts an empty string, so absence is tested with count() and
    // never after a [] on the same key.
    auto entries = filled(options);
    EXPECT_EQ(entries["max_dts_jitter"], c.expectJitter);
    EXPECT_EQ(entries.count("program_preferred_start_index"), c.startIndex >= 0 ? 1u : 0u);
    EXPECT_EQ(entries.count("program_preferred_resolution"), c.expectResolution ? 1u : 0u);
    EXPECT_EQ(entries.count("program_preferred_bandwidth"), c.expectBandwidth ? 1u : 0u);
    // These values do not vary with the table; they come from options this test leaves at their
    // defaults.
    EXPECT_EQ(entries["fpsprobesize"], "5");
    EXPECT_EQ(entries["live_start_index"], "0");
    EXPECT_EQ(entries["http_multiple"], "0");
    EXPECT_EQ(entries["set_tcp_timeout_enable"], "1");
    EXPECT_EQ(entries["set_tcp_open_timeout"], "5000000");
    EXPECT_EQ(entries["set_tcp_reopen_times"], "5");
    EXPECT_EQ(entries.count("headers"), 0u);
    EXPECT_EQ(entries.count("vod_start_timestamp"), 0u);
  }

  RkFFmpegOptions options;
  options.m_url = "https://cdn.example/a.m3u8";
  options.m_hlsStartPos = 7000000;
  options.m_hlsStartSeqNum = 3;
  // Zero switches the timeout off: the enable entry becomes "0" and rw_timeout is left out,
  // although this https source would otherwise get one.
  options.m_tcpTimeoutMs = 0;
  // Slot 1 ends up under the audio key and leaves the video key out.
  options.m_preferredMixedParams[1] = "lang=fr";
  auto entries = filled(options);
  EXPECT_EQ(entries["vod_start_timestamp"], "7000000");
  EXPECT_EQ(entries["vod_start_index"], "3");
  EXPECT_EQ(entries["set_tcp_timeout_enable"], "0");
  EXPECT_EQ(entries.count("rw_timeout"), 0u);
  EXPECT_EQ(entries["stream_preferred_audio_mixed_params"], "lang=fr");
  EXPECT_EQ(entries.count("stream_preferred_video_mixed_params"), 0u);
}

TEST(RkFFmpegOptions, ProtocolsAndExtensionsByKindOfSource) {
  // A local source may open "file" URLs; the remote lists omit that protocol, so FFmpeg refuses
  // local files named by a remote playlist. A path without a scheme counts as local, the scheme is
  // matched in any letter case, and rtmp is put in front of the common list.
  const struct {
    const char* url;
    bool local;
    const char* whitelist;
    const char* rwTimeout;  // null: none
  } cases[] = {
      {"/media/list.m3u8", true, "file,http,https,tls,tcp,crypto,data,httpproxy", nullptr},
      {"file:/media/list.m3u8", true, "file,http,https,tls,tcp,crypto,data,httpproxy", nullptr},
      {"relative/clip.mp4", true, "file,http,https,tls,tcp,crypto,data,httpproxy", nullptr},
      {"http://host/list.m3u8", false, "http,https,tls,tcp,crypto,data,httpproxy", "5000000"},
      {"HTTPS://host/list.m3u8", false, "http,https,tls,tcp,crypto,data,httpproxy", "5000000"},
      {"rtmp://host/live", false, "rtmp,http,https,tls,tcp,crypto,data,httpproxy", "5000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RkFFmpegOptions options;
    options.m_url = c.url;
    EXPECT_EQ(RkFFmpegOptions::isLocalSource(c.url), c.local);
    auto entries = filled(options);
    EXPECT_EQ(entries["protocol_whitelist"], c.whitelist);
    EXPECT_EQ(entries.count("allowed_extensions"), c.local ? 1u : 0u);
    if (c.local) {
      EXPECT_EQ(entries["allowed_extensions"], "ALL");
    }
    EXPECT_EQ(entries.count("rw_timeout"), c.rwTimeout ? 1u : 0u);
    // The guard matters because comparing a std::string with a null char pointer is undefined.
    if (c.rwTimeout) {
      EXPECT_EQ(entries["rw_timeout"], c.rwTimeout);
    }
  }
}

TEST(RkFFmpegOptions, CredentialHeadersAreMaskedInTheLogOnly) {
  // The capture has to exist before filled() runs, since the header line is logged while the
  // dictionary is built.
  RkCoreLogCapture log(RK_LOG_LEVEL_INFO);
  RkFFmpegOptions options;
  options.m_url = "https://host/a.mp4";
  // Names come in mixed case, and the X-Note value carries a second header after its line break,
  // so masking has to work on the lines of the finished text, not on the listed names.
  options.m_headers = {{"User-Agent", "probe/1"},
                       {"cookie", "session=SECRET1"},
                       {"Authorization", "Bearer SECRET2"},
                       {"X-Note", "x\r\nProxy-Authorization: Basic SECRET3"},
                       {"SET-COOKIE", "a=SECRET4"}};
  auto entries = filled(options);
  // FFmpeg gets the full text.
  EXPECT_EQ(entries["headers"],
            "User-Agent: probe/1\r\ncookie: session=SECRET1\r\nAuthorization: Bearer SECRET2\r\n"
            "X-Note: x\r\nProxy-Authorization: Basic SECRET3\r\nSET-COOKIE: a=SECRET4\r\n");
  // Without this flag the loop would also pass on an empty log.
  bool logged = false;
  for (const auto& line : log.take()) {
    EXPECT_EQ(line.text.find("SECRET"), std::string::npos) << line.text;
    if (line.text.find("av_dict_set <headers:") != std::string::npos) {
      logged = true;
      EXPECT_NE(line.text.find("User-Agent: probe/1"), std::string::npos);
      EXPECT_NE(line.text.find("cookie: ***"), std::string::npos);
    }
  }
  EXPECT_TRUE(logged);
  // Masking also handles a bare line feed and a missing space after the colon, and leaves the
  // following line unchanged.
  EXPECT_EQ(RkFFmpegOptions::maskHeaderText("Cookie:a\nHost: h"), "Cookie: ***\nHost: h");
}

}  // namespace
