// The data-source description: a single address, and "assets" documents with
// tracks, clips, placeholders and loops; malformed documents are rejected with
// the row and column of the fault.

#include "media/core/utils/RkDataSourceDes.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <string>

#include "media/core/utils/RkErrorCode.h"
#include "media/core/testing/RkCoreLogCapture.h"

namespace {

// The declaration fills row 1 and the root tag row 2, so body text starts on row 3. Nothing is
// escaped: the body must already be markup.
std::string assets(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assets>\n" + body + "</assets>\n"; }

// The path goes in unescaped. Elements passed in extra become further children of the same clip,
// after its play time.
std::string clip(const std::string& path, int playMs, const std::string& extra = "") {
  return "<track_clip><clip_path>" + path + "</clip_path><clip_playTimeMs>" + std::to_string(playMs) +
         "</clip_playTimeMs>" + extra + "</track_clip>";
}

// A clip that has a length but no path; it stands for a gap in the track.
std::string placeholder(int playMs) {
  return "<track_clip><clip_placeHolder>1</clip_placeHolder><clip_playTimeMs>" + std::to_string(playMs) +
         "</clip_playTimeMs></track_clip>";
}

// Uses EXPECT, which does not return early, so the caller gets a description even after a wrong
// result code and must check sizes before indexing into it.
RkDataSourceDes parse(const std::string& text, int expected = RK_OK) {
  RkDataSourceDes des;
  EXPECT_EQ(RkDataSourceDes::parseDataSourceDes(text.c_str(), des), expected) << text;
  return des;
}

}  // namespace

TEST(RkDataSourceDes, PlainAddressBecomesOneAvTrackOfOneClip) {
  RkCoreLogCapture log;
  // Angle brackets alone do not make the text XML: the whole string, "<1>" included, has to come
  // back as the path.
  const RkDataSourceDes des = parse("/media/movie <1>.mp4");
  EXPECT_TRUE(log.contains("[INFO]Input file path is not xml."));
  ASSERT_EQ(des.av.tracks.size(), 1u);
  EXPECT_TRUE(des.video.tracks.empty());
  EXPECT_TRUE(des.audio.tracks.empty());
  const RkDataSourceTrack& track = des.av.tracks[0];
  EXPECT_EQ(track.trackId, 1);
  EXPECT_EQ(track.insertTimeUs, 0);
  ASSERT_EQ(track.clips.size(), 1u);
  EXPECT_EQ(track.clips[0].id, 1);
  EXPECT_EQ(track.clips[0].path, "/media/movie <1>.mp4");
  // A plain address carries no timing, so the play time stays 0.
  EXPECT_EQ(track.clips[0].playTimeUs, 0);
  EXPECT_TRUE(track.clips[0].drmUseL1);

  RkDataSourceDes other;
  // The second argument picks the group: 1 gives an audio track here, and 2 gives an av track in
  // the malformed-document test below.
  EXPECT_EQ(RkDataSourceDes::makeDataSourceDesWithLocalUrl("a.mp3", 1, other), RK_OK);
  EXPECT_EQ(other.audio.tracks.size(), 1u);
  EXPECT_EQ(RkDataSourceDes::makeDataSourceDesWithLocalUrl("a.png", 0, other), RK_OK);  // appends nothing
  // The same object is reused after the audio call, so the sum covers just the groups that neither
  // call may have touched.
  EXPECT_EQ(other.video.tracks.size() + other.image.tracks.size() + other.av.tracks.size(), 0u);
  // Null is turned down as an invalid argument by both entry points, not treated as an empty
  // address.
  EXPECT_EQ(RkDataSourceDes::makeDataSourceDesWithLocalUrl(nullptr, 2, other), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(RkDataSourceDes::parseDataSourceDes(nullptr, other), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_TRUE(log.contains("[ERR]invalid buffer!!"));
}

TEST(RkDataSourceDes, CompositionWithTracksPlaceholdersAndLoops) {
  // One document covers the four groups because they interact: the end of the video group decides
  // how long looping audio clips play. Times are written in milliseconds and stored in
  // microseconds, except for the volume ramp.
  const std::string text = assets(
      "<video_tracks><scale_mode>2</scale_mode>"
      "  <video_track><track_insertTimeMs>1000</track_insertTimeMs><track_id>7</track_id>" +
      clip("a.mp4", 3000, "<clip_id>1</clip_id><clip_startTimeMs>500</clip_startTimeMs>"
                          "<clip_endTimeMs>3500</clip_endTimeMs><clip_durationMs>10000</clip_durationMs>"
                          "<clip_volume>0.25</clip_volume>") +
      clip("b.mp4", 2000) +
      "  </video_track>"
      "  <video_track><track_insertTimeMs>2000</track_insertTimeMs>" + clip("c.mp4", 1000) + "</video_track>"
      "</video_tracks>"
      "<audio_tracks><track_volume>0.5</track_volume>"
      "  <audio_track><track_volume>0.8</track_volume>"
      "    <volume_ramp><ramp_startTimeMs>100</ramp_startTimeMs><ramp_endTimeMs>900</ramp_endTimeMs>"
      "      <ramp_startVolume>0</ramp_startVolume><ramp_endVolume>100</ramp_endVolume></volume_ramp>" +
      clip("music.mp3", 1500, "<clip_loop>1</clip_loop><clip_volume>0.3</clip_volume>") +
      "  </audio_track>"
      "  <audio_track><track_insertTimeMs>5000</track_insertTimeMs>" +
      clip("late.mp3", 4000, "<clip_loop>1</clip_loop>") + "</audio_track>"
      "  <audio_track><track_insertTimeMs>7000</track_insertTimeMs>" +
      clip("beyond.mp3", 1000, "<clip_loop>1</clip_loop>") + "</audio_track>"
      "</audio_tracks>"
      "<av_tracks><track_volume>0.75</track_volume>"
      "  <av_track><track_insertTimeMs>1000</track_insertTimeMs>" +
      clip("A.mp4", 2000) + placeholder(500) + clip("B.mp4", 1000) + placeholder(250) + placeholder(250) +
      clip("C.mp4", 100) +
      "  </av_track>"
      "</av_tracks>"
      "<image_tracks><image_track>" + clip("still.png", 3000, "<clip_imageFps>25</clip_imageFps>") +
      "</image_track></image_tracks>");
  const RkDataSourceDes des = parse(text);

  // The scale mode sits beside the tracks in the document and belongs to the group, not to a
  // track.
  EXPECT_EQ(des.video.scaleMode, 2);
  // The second video element runs from 2 s to 3 s, so it does not move the group's end at 6 s.
  ASSERT_EQ(des.video.tracks.size(), 2u);
  const RkDataSourceTrack& v = des.video.tracks[0];
  // 1000 ms times 1000 gives 1000000 us; the other clip and track times are scaled the same way.
  EXPECT_EQ(v.insertTimeUs, 1000000);
  EXPECT_EQ(v.trackId, 7);
  ASSERT_EQ(v.clips.size(), 2u);
  EXPECT_EQ(v.clips[0].id, 1);
  EXPECT_EQ(v.clips[0].startTimeUs, 500000);
  EXPECT_EQ(v.clips[0].endTimeUs, 3500000);
  EXPECT_EQ(v.clips[0].durationUs, 10000000);
  EXPECT_EQ(v.clips[0].playTimeUs, 3000000);
  // The document asks for 0.25, yet the clip reads 1.0.
  EXPECT_FLOAT_EQ(v.clips[0].volume, 1.0f);  // video clips keep no volume
  EXPECT_EQ(v.clips[1].path, "b.mp4");

  // The video end (1 s + 3 s + 2 s = 6 s, the larger of the two elements)
  // limits the loops of the other groups.
  EXPECT_FLOAT_EQ(des.audio.volume, 0.5f);
  ASSERT_EQ(des.audio.tracks.size(), 3u);
  const RkDataSourceTrack& a = des.audio.tracks[0];
  // Group and track volumes are kept apart: 0.5 and 0.8 are stored as written, not multiplied into
  // 0.4.
  EXPECT_FLOAT_EQ(a.volume, 0.8f);
  // Ramp times stay in milliseconds, unlike the neighbouring insert time, so a reader of the track
  // must not mix the two units.
  EXPECT_EQ(a.rampStartTimeMs, 100);
  EXPECT_EQ(a.rampEndTimeMs, 900);
  EXPECT_EQ(a.rampEndVolume, 100);
  EXPECT_FLOAT_EQ(a.clips[0].volume, 0.3f);
  // This track has no insert time and starts at 0, so the loop fills the full 6 s although the
  // clip itself plays for 1.5 s.
  EXPECT_EQ(a.clips[0].loopPlayTimeUs, 6000000);
  // Inserted at 5 s, the loop has 6 - 5 = 1 s left, which is less than the clip's own 4 s.
  EXPECT_EQ(des.audio.tracks[1].clips[0].loopPlayTimeUs, 1000000);
  // Inserted at 7 s, the span would be 6 - 7 = -1 s; it is held at 0 rather than stored as a
  // negative time.
  EXPECT_EQ(des.audio.tracks[2].clips[0].loopPlayTimeUs, 0);  // starts after the video ends

  // Placeholders split the element into tracks placed after the gap.
  EXPECT_FLOAT_EQ(des.av.volume, 0.75f);
  // One av_track element holding A, gap, B, gap, gap, C becomes three tracks, since a gap ends the
  // current track and the next real clip opens a new one.
  ASSERT_EQ(des.av.tracks.size(), 3u);
  EXPECT_EQ(des.av.tracks[0].insertTimeUs, 1000000);
  EXPECT_EQ(des.av.tracks[0].clips.at(0).path, "A.mp4");
  // B starts at the element's insert time plus A's 2 s plus the 0.5 s gap, which is 3.5 s.
  EXPECT_EQ(des.av.tracks[1].insertTimeUs, 1000000 + 2000000 + 500000);
  EXPECT_EQ(des.av.tracks[1].clips.at(0).path, "B.mp4");
  // Neighbouring gaps add up to one: B's 3.5 s start, its 1 s length and twice 0.25 s put C at 5
  // s.
  EXPECT_EQ(des.av.tracks[2].insertTimeUs, 3500000 + 1000000 + 250000 + 250000);
  // Just the clip C.mp4: placeholders shift later tracks and are not stored as clips.
  EXPECT_EQ(des.av.tracks[2].clips.size(), 1u);

  ASSERT_EQ(des.image.tracks.size(), 1u);
  EXPECT_EQ(des.image.tracks[0].clips[0].imageFps, 25);
  // This clip has no clip_loop element, so its loop time stays 0 even though the video group has
  // an end.
  EXPECT_EQ(des.image.tracks[0].clips[0].loopPlayTimeUs, 0);

  RkDataSourceDes withHeaders = des;
  // Works on a copy and reaches the clips of all four groups, including the ones split off by
  // placeholders.
  RkDataSourceDes::applyHttpHeaderToAllClips({{"Cookie", "a=b"}, {"Referer", "x"}}, withHeaders);
  for (const auto* group : {&withHeaders.video, &withHeaders.audio, &withHeaders.av, &withHeaders.image}) {
    for (const RkDataSourceTrack& track : group->tracks) {
      for (const RkDataSourceClip& c : track.clips) {
        ASSERT_EQ(c.httpHeaders.size(), 2u);
        // Checking index 1 shows that the headers come out in the order they were passed in.
        EXPECT_EQ(c.httpHeaders[1].first, "Referer");
      }
    }
  }
}

TEST(RkDataSourceDes, ClipFieldsAndTheirConversions) {
  // The first clip sets nearly every field, several with odd values; the second tests the numeric
  // limit, the other flag value and an unknown element; the third has nothing to play.
  const std::string text = assets(
      "<av_tracks><av_track>"
      "<track_clip><clip_path>first</clip_path><clip_path>second</clip_path>"
      "<clip_id> 42abc</clip_id><clip_playTimeMs></clip_playTimeMs><clip_volume>x</clip_volume>"
      "<clip_drmType>3</clip_drmType><clip_drmUseL1>0</clip_drmUseL1>"
      "<clip_drmLicenseStandardization>2</clip_drmLicenseStandardization>"
      "<clip_drmProvisionUrl>https://p</clip_drmProvisionUrl><clip_drmLicenseUrl>https://l</clip_drmLicenseUrl>"
      "<clip_drmSavePath>/tmp/s</clip_drmSavePath><clip_drmGuid>g</clip_drmGuid>"
      "<clip_drmPlatform>linux</clip_drmPlatform><clip_drmAppVersion>1.2</clip_drmAppVersion>"
      "<clip_drmCookie>c=d</clip_drmCookie><clip_drmExtXKey>#EXT-X-KEY:METHOD=NONE</clip_drmExtXKey>"
      "<clip_rtcServerUrl>rtc://s</clip_rtcServerUrl><clip_rtcSdpExchangeType>2</clip_rtcSdpExchangeType>"
      "<clip_preferredProperty><preferred_video>v1</preferred_video><preferred_audio>en</preferred_audio>"
      "<preferred_subtitle>fr</preferred_subtitle></clip_preferredProperty>"
      "<clip_imageFps><b>9</b></clip_imageFps>"
      "</track_clip>"
      "<track_clip><clip_path>big</clip_path><clip_playTimeMs>9223372036854775807</clip_playTimeMs>"
      "<clip_drmLicenseStandardization>1</clip_drmLicenseStandardization><unknown>1</unknown></track_clip>"
      "<track_clip><clip_id>5</clip_id></track_clip>"  // neither path nor placeholder: skipped
      "</av_track></av_tracks>");
  const RkDataSourceDes des = parse(text);
  ASSERT_EQ(des.av.tracks.size(), 1u);
  const std::vector<RkDataSourceClip>& clips = des.av.tracks[0].clips;
  // The unknown element in the second clip does not cost that clip its place; the third one is
  // dropped without rejecting the document.
  ASSERT_EQ(clips.size(), 2u);
  const RkDataSourceClip& c = clips[0];
  // When an element is repeated, the first one wins.
  EXPECT_EQ(c.path, "first");
  // The text is " 42abc": leading space is skipped and reading stops at the first character that
  // is not a digit.
  EXPECT_EQ(c.id, 42);
  EXPECT_EQ(c.playTimeUs, 0);  // empty element: default
  EXPECT_FLOAT_EQ(c.volume, 0.0f);  // not a number
  EXPECT_EQ(c.drmType, 3);
  // An explicit 0 is needed to turn this off; the second clip leaves the element out and reads
  // true.
  EXPECT_FALSE(c.drmUseL1);
  // The value 2 reads as false while the second clip's 1 reads as true, so this flag is not a
  // plain nonzero test.
  EXPECT_FALSE(c.drmLicenseStandardization);
  EXPECT_EQ(c.drmProvisionUrl, "https://p");
  EXPECT_EQ(c.drmLicenseUrl, "https://l");
  EXPECT_EQ(c.drmSavePath, "/tmp/s");
  EXPECT_EQ(c.drmGuid, "g");
  EXPECT_EQ(c.drmPlatform, "linux");
  EXPECT_EQ(c.drmAppVersion, "1.2");
  EXPECT_EQ(c.drmCookie, "c=d");
  EXPECT_EQ(c.drmExtXKey, "#EXT-X-KEY:METHOD=NONE");
  EXPECT_EQ(c.rtcServerUrl, "rtc://s");
  EXPECT_EQ(c.rtcSdpExchangeType, 2);
  EXPECT_EQ(c.preferredVideo, "v1");
  EXPECT_EQ(c.preferredAudio, "en");
  EXPECT_EQ(c.preferredSubtitle, "fr");
  EXPECT_EQ(c.imageFps, 0);  // first child is an element, not text
  // The text is the largest 64-bit value in milliseconds; times 1000 it would not fit.
  EXPECT_EQ(clips[1].playTimeUs, INT64_MAX);  // saturates instead of wrapping
  EXPECT_TRUE(clips[1].drmLicenseStandardization);
  EXPECT_TRUE(clips[1].drmUseL1);
}

// A loop runs from the clip's position to the video end; a position far
// before 0 must not wrap that span into a negative time.
TEST(RkDataSourceDes, LoopFromAFarNegativePositionSaturates) {
  // The span would be 6000000 - (-9223372036854775000) = 9223372036860775000 us, just above the
  // 64-bit maximum of 9223372036854775807.
  const RkDataSourceDes des = parse(assets(
      "<video_tracks><video_track>" + clip("v.mp4", 6000) + "</video_track></video_tracks>"
      "<audio_tracks><audio_track><track_insertTimeMs>-9223372036854775</track_insertTimeMs>" +
      clip("a.mp3", 1000, "<clip_loop>1</clip_loop>") + "</audio_track></audio_tracks>"));
  ASSERT_EQ(des.audio.tracks.size(), 1u);
  // The insert time itself still fits after the conversion to microseconds, so it is kept exactly;
  // only the difference taken from it has to saturate.
  EXPECT_EQ(des.audio.tracks[0].insertTimeUs, -9223372036854775000);
  EXPECT_EQ(des.audio.tracks[0].clips.at(0).loopPlayTimeUs, INT64_MAX);
}

// A track needs at least one clip with a path. One made only of a placeholder, or only of a clip
// with neither, is logged and left out, and parsing still succeeds.
TEST(RkDataSourceDes, InvalidTrackElementsAreSkippedAndTheRestKept) {
  RkCoreLogCapture log;
  const RkDataSourceDes des = parse(assets(
      "<video_tracks><video_track>" + placeholder(1000) + "</video_track>"
      "<video_track>" + clip("ok.mp4", 1000) + "</video_track></video_tracks>"
      "<audio_tracks><audio_track><track_clip><clip_id>1</clip_id></track_clip></audio_track></audio_tracks>"));
  // The bad element comes first, so a parser that stopped there would lose ok.mp4.
  EXPECT_EQ(des.video.tracks.size(), 1u);
  EXPECT_TRUE(des.audio.tracks.empty());
  EXPECT_TRUE(log.contains("Invalid video track!!"));
  EXPECT_TRUE(log.contains("Inavlid audio track!!"));

  // The declaration may stand anywhere; a document without tracks is valid.
  const RkDataSourceDes empty = parse("<!-- made by the host --><?xml version=\"1.0\"?><assets/>");
  EXPECT_TRUE(empty.av.tracks.empty());
  EXPECT_TRUE(log.contains("Input file path is xml."));
}

TEST(RkDataSourceDes, MalformedDocumentsAreRejectedWithRowAndColumn) {
  // Rows and columns count from 1. In the first case column 16 is the "s" where "video_tracks"
  // stops matching the open "video_track". In the attribute case the tab counts as four columns,
  // which puts "<" at 5 and "volume" at 16. The duplicate is reported at the second x, column 23,
  // and the unclosed root at the end of the text, row 4.
  const struct {
    const char* name;
    std::string text;
    const char* where;  // "errRow=R, errCol=C" or null for the missing root
  } cases[] = {
      {"mismatched end tag", "<?xml version=\"1.0\"?>\n<assets>\n  <video_tracks>\n    <video_track>\n"
                             "  </video_tracks>\n</assets>\n", "errRow=5, errCol=16"},
      {"unclosed root", "<?xml version=\"1.0\"?>\n<assets>\n  <audio_tracks/>\n", "errRow=4, errCol=1"},
      {"unterminated attribute", "<?xml version=\"1.0\"?>\n<assets>\n\t<av_tracks volume=\"1>\n</av_tracks></assets>\n",
       "errRow=3, errCol=16"},
      {"duplicate attribute", "<?xml version=\"1.0\"?>\n<assets>\n  <audio_tracks x='1' x='2'/>\n</assets>\n",
       "errRow=3, errCol=23"},
      {"stray text", "<?xml version=\"1.0\"?>\n<assets><image_tracks>< /image_tracks></assets>",
       "errRow=2, errCol=39"},
      {"other root", "<?xml version=\"1.0\"?>\n<asset><video_tracks/></asset>", nullptr},
      {"declaration only", "<?xml version=\"1.0\"?>", nullptr},
  };
  for (const auto& c : cases) {
    RkCoreLogCapture log;
    RkDataSourceDes des;
    // Fills the description beforehand, so a failed parse that cleared it or added to it would
    // show up in the track count.
    RkDataSourceDes::makeDataSourceDesWithLocalUrl("kept.mp4", 2, des);
    EXPECT_EQ(RkDataSourceDes::parseDataSourceDes(c.text.c_str(), des), RK_ERROR_GENERAL_FAILED) << c.name;
    ASSERT_EQ(des.av.tracks.size(), 1u) << c.name;  // the description is left as it was
    // Cases without a position are well-formed as far as they go but lack the assets root; they
    // fail after the XML parse, with a different message.
    if (c.where) {
      EXPECT_TRUE(log.contains("[ERR]Failed to parse XML buffer!!")) << c.name;
      EXPECT_TRUE(log.contains(c.where)) << c.name;
      // Comes after the contains checks because take() empties the capture.
      for (const RkCoreLogLine& line : log.take()) {
        if (line.text.find("XML Err=") != std::string::npos) {
          EXPECT_EQ(line.level, 0);
        }
      }
    } else {
      EXPECT_TRUE(log.contains("[ERR]No root element, assets!!")) << c.name;
    }
  }
}

namespace {

// Opens all levels first and then closes them, so the depth is levels plus one for the root. With
// an empty open string, the close strings simply follow one another as siblings.
std::string nested(const std::string& open, const std::string& close, int levels) {
  std::string text = "<?xml version=\"1.0\"?><assets>";
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text + "</assets>";
}

}  // namespace

// The XML library descends once per nesting level: a deep document must be
// refused before it is parsed, not overflow the stack. Quoted values and
// comments must not hide levels from the check; a real document passes.
TEST(RkDataSourceDes, DeepOrHugeDocumentsAreRefusedBeforeParsing) {
  // The 33-level case passes 32 because the root adds one. In the quoted case "/>" appears only
  // inside attribute values, so those elements are not self-closing. For the size case, the
  // comment text alone is 16777216 bytes and the markup around it goes over the limit.
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } refused[] = {
      {"40,000 levels", nested("<a>", "</a>", 40000), "XML elements nested more than 32 deep."},
      {"'/>' inside quoted values", nested("<a x=\"/>\" y = '/>'>", "</a>", 40000), "nested more than 32 deep"},
      {"33 levels", nested("<a>", "</a>", 32), "nested more than 32 deep"},
      {"over 16 MiB", assets("<!--" + std::string(16 * 1024 * 1024, 'x') + "-->"), "more than 16777216."},
  };
  for (const auto& c : refused) {
    RkCoreLogCapture log;
    RkDataSourceDes des;
    EXPECT_EQ(RkDataSourceDes::parseDataSourceDes(c.text.c_str(), des), RK_ERROR_GENERAL_FAILED) << c.name;
    EXPECT_TRUE(log.contains("[ERR]Failed to parse XML buffer!!")) << c.name;
    // The reason is checked as well as the code, since the same code is returned for ordinary XML
    // errors.
    EXPECT_TRUE(log.contains(c.reason)) << c.name;
  }
  // 32 levels with the root, and levels that comments, CDATA and empty
  // elements only seem to open.
  const std::string deepest = nested("<a>", "</a>", 31);
  parse(deepest);
  std::string siblings;
  // After each round the true depth is back where it was. Miscounting even one pseudo-tag per
  // round would pass 32 long before round 1000.
  for (int i = 0; i < 1000; ++i) siblings += "<audio_tracks/><!-- <a><a> --><![CDATA[<a><a>]]><b x='<a>'></b>";
  parse(assets(siblings));
  // The ">" inside the quoted attribute must not end the tag. The deepest element here,
  // preferred_video, is at level 6.
  const RkDataSourceDes des = parse(assets("<video_tracks scale=\"a>b\"><video_track>" +
                                           clip("v.mp4", 1000, "<clip_preferredProperty><preferred_video>x"
                                                               "</preferred_video></clip_preferredProperty>") +
                                           "</video_track></video_tracks>"));
  ASSERT_EQ(des.video.tracks.size(), 1u);
  EXPECT_EQ(des.video.tracks[0].clips.at(0).preferredVideo, "x");
}

namespace {

// Runs `body` on a thread with a 1 MiB stack, as a host's worker may have:
// a parse that recursed once per level would overflow it.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // takes; body travels through the void pointer instead.
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The const_cast only gets the pointer through the void* parameter; the lambda casts it back to
  // const before calling.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
  // Waiting here keeps body, and the locals it refers to, alive until the thread has finished with
  // them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace

// In UTF-8 mode the XML library takes a lead byte and the bytes it announces
// as one character, so a lead byte before "</a>" hides that end tag and every
// "<a>" nests in the one before: the depth check must count as the library
// reads, beside the plain deep case. A declaration naming another encoding
// makes the library read bytes one by one, and such a document is not refused.
TEST(RkDataSourceDes, LeadBytesThatHideEndTagsDoNotBypassTheDepthCheck) {
  struct Case {
    const char* name;
    std::string text;
    int result;
  };
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><assets>";
  // Read as UTF-8, 0xE9 would announce three bytes and swallow the "</" after it. The 100 siblings
  // would then look 100 levels deep, so acceptance shows that the declared encoding is respected.
  std::string latin1Siblings = latin1;
  for (int i = 0; i < 100; ++i) latin1Siblings += "<a>caf\xE9</a>";
  // Naming UTF-8 explicitly must give the same refusal as the cases without an encoding.
  std::string utf8Declared = "<?xml version=\"1.0\" encoding=\"utf-8\"?><assets>";
  for (int i = 0; i < 10000; ++i) utf8Declared += "<a>\xE0</a>";
  // How the hiding works: 0xE0 announces three bytes and takes "</" with it, leaving "a>" as text;
  // 0xC3 takes only "<", and 0xF0 takes "</a". In the valid case the sequences are complete, so
  // the end tags after them are seen.
  const Case cases[] = {
      {"plain 10,000 levels", nested("<a>", "</a>", 10000), RK_ERROR_GENERAL_FAILED},
      {"two-byte lead before each end tag", nested("", "<a>\xC3</a>", 10000), RK_ERROR_GENERAL_FAILED},
      {"three-byte lead before each end tag", nested("", "<a>\xE0</a>", 10000), RK_ERROR_GENERAL_FAILED},
      {"four-byte lead before each end tag", nested("", "<a>\xF0</a>x", 10000), RK_ERROR_GENERAL_FAILED},
      {"33 levels by lead bytes", nested("", "<a>\xE0</a>", 33), RK_ERROR_GENERAL_FAILED},
      {"UTF-8 named in the declaration", utf8Declared + "</assets>", RK_ERROR_GENERAL_FAILED},
      {"Latin-1 text before end tags, read byte by byte", latin1Siblings + "</assets>", RK_OK},
      {"valid UTF-8 text before end tags", assets(std::string(100, ' ') + "<a>caf\xC3\xA9</a><b>\xE2\x82\xAC</b>"),
       RK_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onSmallStack([&] {
      RkCoreLogCapture log;
      RkDataSourceDes des;
      EXPECT_EQ(RkDataSourceDes::parseDataSourceDes(c.text.c_str(), des), c.result);
      if (c.result != RK_OK) {
        // These documents could also fail as plain XML errors, because their end tags are hidden.
        // Only the message shows that the depth check refused them first.
        EXPECT_TRUE(log.contains("nested more than 32 deep"));
      }
    });
  }
}

// A text ending in the lead byte of a multi-byte UTF-8 sequence: the parser
// must stop at the text's end, even when the next page cannot be read.
TEST(RkDataSourceDes, TruncatedUtf8AtTheEndIsNotReadPast) {
  // Maps two pages and blocks access to the second, so a read one byte past the text's NUL faults
  // at once instead of going unnoticed.
  const long page = ::sysconf(_SC_PAGESIZE);
  auto* base = static_cast<char*>(::mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  ASSERT_EQ(::mprotect(base + page, static_cast<size_t>(page), PROT_NONE), 0);
  // Each ending is cut short: 0xDE announces two bytes, 0xEF three and 0xF4 four, while the last
  // two stop one byte before their sequence is complete.
  for (const char* lead : {"\xDE", "\xEF", "\xF4", "\xEF\xBB", "\xF0\x9F\x98"}) {
    const std::string text = std::string("<?xml version=\"1.0\"?><assets>") + lead;
    // With a 4096-byte page and a 30-byte text, the text starts at offset 4065 and its NUL is at
    // 4095.
    char* at = base + page - static_cast<long>(text.size()) - 1;  // its NUL is the page's last byte
    std::memcpy(at, text.c_str(), text.size() + 1);
    RkDataSourceDes des;
    // The root is never closed, so failure is the right answer; getting here without a fault is
    // the other half of the test.
    EXPECT_EQ(RkDataSourceDes::parseDataSourceDes(at, des), RK_ERROR_GENERAL_FAILED);
  }
  ::munmap(base, static_cast<size_t>(2 * page));
}
