// The XML description of compositions, DRM and RTC assets, held against
// three readers that are not ours: the text written out here byte for byte
// (and, where TinyXML's printing rule allows, what TinyXML's own printer
// prints for the same tree), xmllint, and Python's xml.etree, which reads
// every value back. Then the core's data-source reader, which the player
// hands the text to, reads paths, durations and DRM fields back.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "media/api/IRkDRMMediaAsset.h"
#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkMediaComposition.h"
#include "media/api/IRkMediaCompositionTrack.h"
#include "media/api/IRkMediaCompositionTrackClip.h"
#include "media/api/IRkRTCMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkXmlTextValue.h"
#include "media/core/utils/RkDataSourceDes.h"
#include "support/TextConv.h"
#include "support/Hex.h"
#include "support/testing/RunProcess.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

// A clip's elements (name, value) in document order; a track's clips.
using DescribedClip = std::vector<std::pair<std::string, std::string>>;
using DescribedTrack = std::vector<DescribedClip>;

// One row of the table test. The make function builds the asset through the public factory, tracks
// says what each reader should get back, and expected is the exact text, so a wrong escape and a
// wrong value show up as separate failures.
struct DescriptionCase {
  const char* name;
  // Returns an asset whose single remaining reference belongs to the test. The table test expects
  // its final Release to give 0, so a make function that forgets to release a clip or keeps an
  // extra reference fails there.
  IRkMediaAsset* (*make)();
  // Unescaped UTF-8 values, such as "a&b.mp4" for the text "a&amp;b.mp4". An empty list means no
  // av_track at all, while a list holding one empty track means a single av_track without clips.
  std::vector<DescribedTrack> tracks;  // the values as the host gave them
  // Holds the declaration, the four-space indentation and the final newline too, since it is
  // compared as a whole string.
  std::string expected;                // the whole text
  // For values that hold "&#x": the text a printer that copies character
  // references as they stand prints (empty: the same as `expected`).
  std::string expectedWithReferenceKeepingPrinter = "";
  // Set to false where TinyXML's printer, given the host's raw value, may copy part of it as a
  // reference instead of escaping it, so that its output can't serve as the yardstick.
  bool comparePrinter = true;
};

// A null pointer becomes an empty string, so a missing URL shows up as a text mismatch and not as
// a crash.
std::string utf16To8(const char16_t* text) { return support::utf16ToUtf8(text ? text : u""); }

// The same tree built with TinyXML's own classes and printed by its printer.
std::string printedByTinyXml(const std::vector<DescribedTrack>& tracks) {
  // TinyXML's InsertEndChild taking a reference stores a copy of the node. Each element therefore
  // has to be complete before it is inserted into its parent, which is why the tree is filled from
  // the innermost element outwards.
  TiXmlDocument document;
  // The empty standalone argument leaves that attribute out of the printed declaration.
  document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
  TiXmlElement assets("assets");
  TiXmlElement avTracks("av_tracks");
  for (const DescribedTrack& track : tracks) {
    TiXmlElement avTrack("av_track");
    for (const DescribedClip& clip : track) {
      TiXmlElement trackClip("track_clip");
      for (const auto& [name, value] : clip) {
        TiXmlElement element(name);
        // The text node is inserted even for an empty value. With it the element prints as an
        // opening and a closing tag; without a child it would print as a single self-closed tag
        // and differ from the expected DRM text.
        element.InsertEndChild(TiXmlText(value));
        trackClip.InsertEndChild(element);
      }
      avTrack.InsertEndChild(trackClip);
    }
    avTracks.InsertEndChild(avTrack);
  }
  assets.InsertEndChild(avTracks);
  document.InsertEndChild(assets);
  // The printer's defaults, four spaces per level and a newline after each line, are the layout
  // that the expected texts use.
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

// Python's reading: "T<track>" per av_track, then "T<track> C<clip> <name>
// <hex of the UTF-8 value>" per clip element.
constexpr char kPythonReader[] = R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
assert root.tag == 'assets' and [c.tag for c in root] == ['av_tracks'], 'unexpected root'
for t, track in enumerate(root.find('av_tracks')):
    assert track.tag == 'av_track'
    print('T%d' % t)
    for c, clip in enumerate(track):
        assert clip.tag == 'track_clip'
        for element in clip:
            print('T%d C%d %s %s' % (t, c, element.tag, (element.text or '').encode('utf-8').hex()))
)";

// Has to stay in step with the print formats of the Python script. For the first case it yields
// "T0", then "T0 C0 clip_path 63312e6d7034" for c1.mp4, and so on. Hex keeps tabs, quotes and
// non-ASCII bytes on one plain ASCII line, whatever output encoding Python uses.
std::string expectedPythonReading(const std::vector<DescribedTrack>& tracks) {
  std::string lines;
  for (size_t t = 0; t < tracks.size(); ++t) {
    // The line for the track itself makes an empty track visible; without it, one empty track and
    // no track would read the same.
    lines += "T" + std::to_string(t) + "\n";
    for (size_t c = 0; c < tracks[t].size(); ++c) {
      for (const auto& [name, value] : tracks[t][c]) {
        // An empty value leaves the line ending in the space after the name, which is also what
        // the script's format prints when an element has no text.
        lines += "T" + std::to_string(t) + " C" + std::to_string(c) + " " + name + " " +
                 support::encodeHexLower(value) + "\n";
      }
    }
  }
  return lines;
}

// Returns the first match, or null when the clip has no such element. The pointer refers into the
// clip passed in, so that clip must outlive its use.
const std::string* findValue(const DescribedClip& clip, const std::string& name) {
  for (const auto& [n, value] : clip) {
    if (n == name) return &value;
  }
  return nullptr;
}

// The core reads back every clip of every track that has clips.
void expectCoreReading(const std::string& text, const std::vector<DescribedTrack>& tracks) {
  // The ASSERT macros in this helper return from the helper alone. The table test goes on to
  // release the asset and to run the next case, with the failure recorded.
  RkDataSourceDes des;
  ASSERT_EQ(RkDataSourceDes::parseDataSourceDes(text.c_str(), des), 0);
  // The reader's result is expected to leave out tracks without clips, so they are dropped here
  // before the counts are compared: the "one empty track" case describes one track and expects 0
  // back. The pointers refer into the caller's vector, so positions match the reader's list.
  std::vector<const DescribedTrack*> withClips;
  for (const DescribedTrack& track : tracks) {
    if (!track.empty()) withClips.push_back(&track);
  }
  // Must stop here on a mismatch, because the loops below index the reader's tracks by the
  // expected positions. The clip count is asserted for the same reason.
  ASSERT_EQ(des.av.tracks.size(), withClips.size());
  // The description puts its tracks under av_tracks, so the reader's separate video and audio
  // lists have to stay empty.
  EXPECT_TRUE(des.video.tracks.empty());
  EXPECT_TRUE(des.audio.tracks.empty());
  for (size_t t = 0; t < withClips.size(); ++t) {
    const DescribedTrack& expected = *withClips[t];
    ASSERT_EQ(des.av.tracks[t].clips.size(), expected.size());
    for (size_t c = 0; c < expected.size(); ++c) {
      SCOPED_TRACE("track " + std::to_string(t) + " clip " + std::to_string(c));
      const RkDataSourceClip& clip = des.av.tracks[t].clips[c];
      // The result of the lookup is dereferenced without a check, so every described clip in the
      // table must have a clip_path element.
      EXPECT_EQ(clip.path, *findValue(expected[c], "clip_path"));
      // The text holds milliseconds and the reader gives microseconds: "2000" must read as 2000000
      // and "-1500" as -1500000. DRM and RTC clips carry no duration element and skip this check.
      if (const std::string* ms = findValue(expected[c], "clip_durationMs")) {
        EXPECT_EQ(clip.durationUs, std::atoll(ms->c_str()) * 1000);
      }
      // Pairs each element name with the field it should land in. A new text element is covered by
      // adding one row; the pointers refer to the reader's clip and are used within this pass of
      // the loop.
      const std::pair<const char*, const std::string*> drmTexts[] = {
          {"clip_drmProvisionUrl", &clip.drmProvisionUrl},
          {"clip_drmLicenseUrl", &clip.drmLicenseUrl},
          {"clip_drmSavePath", &clip.drmSavePath},
          {"clip_drmGuid", &clip.drmGuid},
          {"clip_drmPlatform", &clip.drmPlatform},
          {"clip_drmAppVersion", &clip.drmAppVersion},
          {"clip_drmCookie", &clip.drmCookie},
          {"clip_rtcServerUrl", &clip.rtcServerUrl},
      };
      for (const auto& [name, read] : drmTexts) {
        // Elements that the case doesn't list are skipped, so a plain clip says nothing about its
        // DRM fields. Listed but empty ones are compared, and must read back as empty strings.
        if (const std::string* value = findValue(expected[c], name)) {
          EXPECT_EQ(*read, *value) << name;
        }
      }
      // Parsed as a signed number, so the case with "-2" checks that the sign survives.
      if (const std::string* type = findValue(expected[c], "clip_drmType")) {
        EXPECT_EQ(clip.drmType, std::atoi(type->c_str()));
      }
      // Checked for the value "1" and nothing else. The DRM case without properties has an empty
      // element here and makes no demand on the flag.
      if (const std::string* useL1 = findValue(expected[c], "clip_drmUseL1"); useL1 && *useL1 == "1") {
        EXPECT_TRUE(clip.drmUseL1);
      }
    }
  }
}

// The caller owns the reference that the factory returns and has to release it, also after handing
// the clip to a track.
IRkMediaCompositionTrackClip* describedClip(const char16_t* url, int64_t durationMs) {
  IRkMediaCompositionTrackClip* clip = RkGetAssetFactory()->CreateMediaCompositionTrackClip(url);
  clip->SetDurationMs(durationMs);
  return clip;
}

// A composition with one audio-video track of these clips (URL, duration).
IRkMediaAsset* oneTrackComposition(const std::vector<std::pair<const char16_t*, int64_t>>& clips) {
  // The caller receives the composition's reference and releases it. The track pointer is just
  // used here and not released.
  IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
  IRkMediaCompositionTrack* track = composition->AddAVTrack();
  for (const auto& [url, durationMs] : clips) {
    IRkMediaCompositionTrackClip* clip = describedClip(url, durationMs);
    track->AddClip(clip);
    // Gives up the reference from describedClip. The description is read after this, so the clip
    // lives on through the reference that the track holds.
    clip->Release();
  }
  return composition;
}

// The order of the two pairs is the order of the elements in the text, since printing and Python's
// reading both follow it.
DescribedClip pathAndDuration(const std::string& path, const std::string& durationMs) {
  return {{"clip_path", path}, {"clip_durationMs", durationMs}};
}

// The properties must be either empty or a full list of eight, in the order of the names below,
// because they are read by index. An empty list still yields eight elements with empty values, as
// the text of a DRM asset without properties shows.
DescribedClip drmClip(const std::string& path, const std::string& type, const std::vector<std::string>& properties) {
  const char* names[] = {"clip_drmProvisionUrl", "clip_drmLicenseUrl", "clip_drmUseL1",      "clip_drmSavePath",
                         "clip_drmGuid",         "clip_drmPlatform",   "clip_drmAppVersion", "clip_drmCookie"};
  // These four come before the properties in the text. The id and the placeholder are "0" in each
  // DRM and RTC case, and plain composition clips don't have them.
  DescribedClip clip = {{"clip_id", "0"}, {"clip_placeHolder", "0"}, {"clip_path", path}, {"clip_drmType", type}};
  for (size_t i = 0; i < 8; ++i) clip.emplace_back(names[i], properties.empty() ? "" : properties[i]);
  return clip;
}

std::vector<DescriptionCase> descriptionCases() {
  std::vector<DescriptionCase> cases;
  // Covers the order of clips within a track. The host's asset also gets a video track, whose clip
  // must be missing from the text and from every reading.
  cases.push_back({"two clips in one audio-video track",
                   []() -> IRkMediaAsset* {
                     // The cast back to the composition type is valid because oneTrackComposition
                     // creates a composition and returns it through the base interface.
                     IRkMediaAsset* asset = oneTrackComposition({{u"c1.mp4", 2000}, {u"c2.mp4", 3000}});
                     // Video tracks are kept for the host, not described.
                     auto* composition = static_cast<IRkMediaComposition*>(asset);
                     IRkMediaCompositionTrackClip* clip = describedClip(u"video-only.mp4", 1);
                     composition->AddVideoTrack()->AddClip(clip);
                     clip->Release();
                     return asset;
                   },
                   {{pathAndDuration("c1.mp4", "2000"), pathAndDuration("c2.mp4", "3000")}},
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<assets>\n"
                   "    <av_tracks>\n"
                   "        <av_track>\n"
                   "            <track_clip>\n"
                   "                <clip_path>c1.mp4</clip_path>\n"
                   "                <clip_durationMs>2000</clip_durationMs>\n"
                   "            </track_clip>\n"
                   "            <track_clip>\n"
                   "                <clip_path>c2.mp4</clip_path>\n"
                   "                <clip_durationMs>3000</clip_durationMs>\n"
                   "            </track_clip>\n"
                   "        </av_track>\n"
                   "    </av_tracks>\n"
                   "</assets>\n"});
  // The smallest description with a clip: one line for the declaration, five opening or closing
  // pairs of which two, path and duration, fit on one line each, which makes 1 + 4 * 2 + 2 = 11.
  cases.push_back({"one clip of 15000 ms in eleven lines",
                   []() -> IRkMediaAsset* {
                     return oneTrackComposition({{u"movie.mp4", 15000}});
                   },
                   {{pathAndDuration("movie.mp4", "15000")}},
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<assets>\n"
                   "    <av_tracks>\n"
                   "        <av_track>\n"
                   "            <track_clip>\n"
                   "                <clip_path>movie.mp4</clip_path>\n"
                   "                <clip_durationMs>15000</clip_durationMs>\n"
                   "            </track_clip>\n"
                   "        </av_track>\n"
                   "    </av_tracks>\n"
                   "</assets>\n"});
  // A track without clips is still written, as a self-closed av_track. Python must report it as
  // "T0", while the core's reader is expected to return no track for it.
  cases.push_back({"one empty track",
                   []() -> IRkMediaAsset* { return oneTrackComposition({}); },
                   {{}},
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<assets>\n"
                   "    <av_tracks>\n"
                   "        <av_track />\n"
                   "    </av_tracks>\n"
                   "</assets>\n"});
  // Differs from a composition that never had an audio-video track, whose URL is an empty string.
  // After adding and removing one, the text remains, with an empty av_tracks element that the
  // readers must accept.
  cases.push_back({"every track removed",
                   []() -> IRkMediaAsset* {
                     IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
                     composition->RemoveAVTrack(composition->AddAVTrack());
                     return composition;
                   },
                   {},
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<assets>\n"
                   "    <av_tracks />\n"
                   "</assets>\n"});
  // Properties that were not set are still written, each as an opening and a closing tag with
  // nothing between them.
  cases.push_back({"a DRM asset without properties",
                   []() -> IRkMediaAsset* {
                     IRkDRMMediaAsset* asset = RkGetAssetFactory()->CreateDRMMediaAsset();
                     asset->SetMediaUrl(u"https://m/v.mpd");
                     asset->SetDrmType(1);
                     return asset;
                   },
                   {{drmClip("https://m/v.mpd", "1", {})}},
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<assets>\n"
                   "    <av_tracks>\n"
                   "        <av_track>\n"
                   "            <track_clip>\n"
                   "                <clip_id>0</clip_id>\n"
                   "                <clip_placeHolder>0</clip_placeHolder>\n"
                   "                <clip_path>https://m/v.mpd</clip_path>\n"
                   "                <clip_drmType>1</clip_drmType>\n"
                   "                <clip_drmProvisionUrl></clip_drmProvisionUrl>\n"
                   "                <clip_drmLicenseUrl></clip_drmLicenseUrl>\n"
                   "                <clip_drmUseL1></clip_drmUseL1>\n"
                   "                <clip_drmSavePath></clip_drmSavePath>\n"
                   "                <clip_drmGuid></clip_drmGuid>\n"
                   "                <clip_drmPlatform></clip_drmPlatform>\n"
                   "                <clip_drmAppVersion></clip_drmAppVersion>\n"
                   "                <clip_drmCookie></clip_drmCookie>\n"
                   "            </track_clip>\n"
                   "        </av_track>\n"
                   "    </av_tracks>\n"
                   "</assets>\n"});
  // The properties are set in exactly the reverse of the order in which they appear in the text,
  // so the case fails if the elements follow the order of the calls.
  cases.push_back(
      {"a DRM asset with all eight properties",
       []() -> IRkMediaAsset* {
         IRkDRMMediaAsset* asset = RkGetAssetFactory()->CreateDRMMediaAsset();
         asset->SetMediaUrl(u"https://m/v.mpd");
         asset->SetDrmType(-2);
         // The quotes must come out as &quot; in the text and as plain quotes from the readers,
         // while the semicolon, the space and the equals sign stay as they are.
         asset->SetDrmProperty(kRkDRMPropertyKeyCookie, u"k=v; s=\"q\"");
         asset->SetDrmProperty(kRkDRMPropertyKeyAppver, u"1.2.3");
         asset->SetDrmProperty(kRkDRMPropertyKeyPlatform, u"linux");
         asset->SetDrmProperty(kRkDRMPropertyKeyGUID, u"{6F}");
         asset->SetDrmProperty(kRkDRMPropertyKeySavePath, u"/var/drm");
         asset->SetDrmProperty(kRkDRMPropertyKeyUseL1, u"1");
         asset->SetDrmProperty(kRkDRMPropertyKeyLicenseUrl, u"https://l/?a=1&b=2");
         asset->SetDrmProperty(kRkDRMPropertyKeyProvisionUrl, u"https://p/");
         return asset;
       },
       {{drmClip("https://m/v.mpd", "-2",
                 {"https://p/", "https://l/?a=1&b=2", "1", "/var/drm", "{6F}", "linux", "1.2.3", "k=v; s=\"q\""})}},
       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
       "<assets>\n"
       "    <av_tracks>\n"
       "        <av_track>\n"
       "            <track_clip>\n"
       "                <clip_id>0</clip_id>\n"
       "                <clip_placeHolder>0</clip_placeHolder>\n"
       "                <clip_path>https://m/v.mpd</clip_path>\n"
       "                <clip_drmType>-2</clip_drmType>\n"
       "                <clip_drmProvisionUrl>https://p/</clip_drmProvisionUrl>\n"
       "                <clip_drmLicenseUrl>https://l/?a=1&amp;b=2</clip_drmLicenseUrl>\n"
       "                <clip_drmUseL1>1</clip_drmUseL1>\n"
       "                <clip_drmSavePath>/var/drm</clip_drmSavePath>\n"
       "                <clip_drmGuid>{6F}</clip_drmGuid>\n"
       "                <clip_drmPlatform>linux</clip_drmPlatform>\n"
       "                <clip_drmAppVersion>1.2.3</clip_drmAppVersion>\n"
       "                <clip_drmCookie>k=v; s=&quot;q&quot;</clip_drmCookie>\n"
       "            </track_clip>\n"
       "        </av_track>\n"
       "    </av_tracks>\n"
       "</assets>\n"});
  // The first argument becomes clip_path and the second clip_rtcServerUrl. There is no duration
  // element, and the ampersand in the query has to be escaped.
  cases.push_back({"an RTC asset",
                   []() -> IRkMediaAsset* {
                     return RkGetAssetFactory()->CreateRTCMediaAsset(u"webrtc://live/r?x=1&y=2", u"https://s/sdp");
                   },
                   {{{{"clip_id", "0"},
                      {"clip_placeHolder", "0"},
                      {"clip_path", "webrtc://live/r?x=1&y=2"},
                      {"clip_rtcServerUrl", "https://s/sdp"}}}},
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                   "<assets>\n"
                   "    <av_tracks>\n"
                   "        <av_track>\n"
                   "            <track_clip>\n"
                   "                <clip_id>0</clip_id>\n"
                   "                <clip_placeHolder>0</clip_placeHolder>\n"
                   "                <clip_path>webrtc://live/r?x=1&amp;y=2</clip_path>\n"
                   "                <clip_rtcServerUrl>https://s/sdp</clip_rtcServerUrl>\n"
                   "            </track_clip>\n"
                   "        </av_track>\n"
                   "    </av_tracks>\n"
                   "</assets>\n"});
  // The expected text escapes the five characters XML names, writes the tab as &#x09; and leaves
  // non-ASCII characters as raw UTF-8, for instance U+00E9 as the bytes c3 a9.
  cases.push_back(
      {"paths with characters XML escapes, a tab and non-ASCII text",
       []() -> IRkMediaAsset* {
         // Durations differ from clip to clip, so swapped or lost clips show up as well. The
         // negative one checks that the number is written with its sign and not clamped to zero.
         return oneTrackComposition({{u"a&b.mp4", 1},
                                     {u"<x>.mp4", 2},
                                     {u"q\"u'o.mp4", 3},
                                     {u"tab\there.mp4", 4},
                                     {u"caf\u00e9.mp4", -1500},
                                     {u"\u65e5\u672c\u8a9e/\u52d5\u753b.mp4", 6}});
       },
       {{pathAndDuration("a&b.mp4", "1"), pathAndDuration("<x>.mp4", "2"), pathAndDuration("q\"u'o.mp4", "3"),
         pathAndDuration("tab\there.mp4", "4"), pathAndDuration("caf\xc3\xa9.mp4", "-1500"),
         pathAndDuration("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xe5\x8b\x95\xe7\x94\xbb.mp4", "6")}},
       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
       "<assets>\n"
       "    <av_tracks>\n"
       "        <av_track>\n"
       "            <track_clip>\n"
       "                <clip_path>a&amp;b.mp4</clip_path>\n"
       "                <clip_durationMs>1</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>&lt;x&gt;.mp4</clip_path>\n"
       "                <clip_durationMs>2</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>q&quot;u&apos;o.mp4</clip_path>\n"
       "                <clip_durationMs>3</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>tab&#x09;here.mp4</clip_path>\n"
       "                <clip_durationMs>4</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>caf\xc3\xa9.mp4</clip_path>\n"
       "                <clip_durationMs>-1500</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xe5\x8b\x95\xe7\x94\xbb.mp4</clip_path>\n"
       "                <clip_durationMs>6</clip_durationMs>\n"
       "            </track_clip>\n"
       "        </av_track>\n"
       "    </av_tracks>\n"
       "</assets>\n"});
  // The one case with two accepted texts. The ampersand is written as &amp; or as &#x26; depending
  // on the printer, and both must read back as the same host value.
  cases.push_back(
      {"paths holding an ampersand followed by #x",
       []() -> IRkMediaAsset* {
         // A complete reference, a malformed one and one cut off at the end of the value: in all
         // three the characters belong to the file name and must not be taken as markup.
         return oneTrackComposition({{u"a&#x41;.mp4", 1}, {u"a&#xzz.mp4", 2}, {u"x&#x", 3}});
       },
       {{pathAndDuration("a&#x41;.mp4", "1"), pathAndDuration("a&#xzz.mp4", "2"), pathAndDuration("x&#x", "3")}},
       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
       "<assets>\n"
       "    <av_tracks>\n"
       "        <av_track>\n"
       "            <track_clip>\n"
       "                <clip_path>a&amp;#x41;.mp4</clip_path>\n"
       "                <clip_durationMs>1</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>a&amp;#xzz.mp4</clip_path>\n"
       "                <clip_durationMs>2</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>x&amp;#x</clip_path>\n"
       "                <clip_durationMs>3</clip_durationMs>\n"
       "            </track_clip>\n"
       "        </av_track>\n"
       "    </av_tracks>\n"
       "</assets>\n",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
       "<assets>\n"
       "    <av_tracks>\n"
       "        <av_track>\n"
       "            <track_clip>\n"
       "                <clip_path>a&#x26;#x41;.mp4</clip_path>\n"
       "                <clip_durationMs>1</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>a&#x26;#xzz.mp4</clip_path>\n"
       "                <clip_durationMs>2</clip_durationMs>\n"
       "            </track_clip>\n"
       "            <track_clip>\n"
       "                <clip_path>x&#x26;#x</clip_path>\n"
       "                <clip_durationMs>3</clip_durationMs>\n"
       "            </track_clip>\n"
       "        </av_track>\n"
       "    </av_tracks>\n"
       "</assets>\n",
       false});
  return cases;
}

// Takes each row through the whole chain: build the asset, compare its text, let xmllint, Python
// and the core read that same text, then release it. A failed ASSERT in the body ends the test and
// skips the remaining rows; EXPECT failures let them run.
TEST(RkMediaDescription, TextsAgainstTheReferenceReadersTable) {
  // Asked once, because the answer depends on the TinyXML printer in use and not on the row.
  const bool referenceKeepingPrinter = rk_lorvex::xmlPrinterKeepsHexReferences();
  for (const DescriptionCase& c : descriptionCases()) {
    SCOPED_TRACE(c.name);
    IRkMediaAsset* asset = c.make();
    ASSERT_NE(asset, nullptr);
    // Converting copies the text, so the checks below don't depend on how long the pointer from
    // GetUrl stays valid.
    const std::string text = utf16To8(asset->GetUrl());
    // The second text is used when the printer keeps references and the row supplies one. Rows
    // that leave it empty expect the same text from either printer.
    const std::string& expected = referenceKeepingPrinter && !c.expectedWithReferenceKeepingPrinter.empty()
                                      ? c.expectedWithReferenceKeepingPrinter
                                      : c.expected;
    EXPECT_EQ(text, expected);
    if (c.comparePrinter) {
      EXPECT_EQ(text, printedByTinyXml(c.tracks));
    }

    // Status 0 means that the text is well-formed; the lone dash makes xmllint read it from
    // standard input.
    const ProcessResult lint = runProcess({"xmllint", "--noout", "-"}, {.input = text});
    EXPECT_EQ(lint.status, 0) << lint.describe();
    // The script's own assert statements end Python with a non-zero status, so an unexpected tag
    // is reported by the status check, before the output is compared.
    const ProcessResult python = runProcess({"/usr/bin/python3", "-c", kPythonReader}, {.input = text});
    ASSERT_EQ(python.status, 0) << python.describe();
    EXPECT_EQ(python.out, expectedPythonReading(c.tracks));
    expectCoreReading(text, c.tracks);
    // The test must hold the last reference here. Any other value means that building or
    // describing the asset left one behind.
    EXPECT_EQ(asset->Release(), 0);
  }
}

// With no audio-video track added, the URL is an empty string and not a skeleton document. Adding
// video and audio tracks must not change that, as they are not part of the description.
TEST(RkMediaDescription, ACompositionWithoutAudioVideoTracksHasNoDescription) {
  IRkMediaComposition* composition = RkGetAssetFactory()->CreateMediaComposition();
  EXPECT_EQ(std::u16string(composition->GetUrl()), u"");
  composition->AddVideoTrack();
  composition->AddAudioTrack();
  EXPECT_EQ(std::u16string(composition->GetUrl()), u"");
  EXPECT_EQ(composition->Release(), 0);
}

// For a printer that copies "&#x...;" as it stands (TinyXML's own rule), an
// ampersand that starts "&#x" is stored as "&#x26;": that printer prints the
// stored text unchanged for these values, and every reader turns it back into
// the host's value. Unchanged, "a&#x41;.mp4" would read as "aA.mp4" and
// "a&#xzz.mp4" would not be XML.
TEST(RkMediaDescription, AmpersandsBeforeHashXSurviveAReferenceKeepingPrinter) {
  // In the third value both ampersands stand before "#x" and both are replaced, even though the
  // second already looks like the escape itself; otherwise it would read back as a bare ampersand.
  // In the last value "&#c" doesn't match, so nothing changes.
  const std::pair<std::string, std::string> cases[] = {
      {"a&#x41;.mp4", "a&#x26;#x41;.mp4"},  {"a&#xzz.mp4", "a&#x26;#xzz.mp4"},
      {"&#x&#x26;", "&#x26;#x&#x26;#x26;"}, {"x&#x", "x&#x26;#x"},
      {"a&b&#c.mp4", "a&b&#c.mp4"},
  };
  for (const auto& [value, stored] : cases) {
    SCOPED_TRACE(value);
    const std::string printed = rk_lorvex::xmlTextForPrinter(value, true);
    EXPECT_EQ(printed, stored);
    // For a printer that escapes each ampersand itself the value must pass through untouched, or
    // it would be escaped twice.
    EXPECT_EQ(rk_lorvex::xmlTextForPrinter(value, false), value);
    // The rest pastes the stored text into a document without any escaping, and a bare ampersand
    // there would not be XML.
    if (stored == value) continue;  // a plain ampersand: both printers escape it
    // What that printer prints for the stored text, read back.
    const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<v>" + printed + "</v>\n";
    // Writes raw bytes without a trailing newline, so the output can be compared with the value
    // directly.
    const ProcessResult python = runProcess(
        {"/usr/bin/python3", "-c",
         "import sys, xml.etree.ElementTree as ET; sys.stdout.buffer.write(ET.fromstring(sys.stdin.buffer.read())"
         ".text.encode())"},
        {.input = document});
    ASSERT_EQ(python.status, 0) << python.describe();
    EXPECT_EQ(python.out, value);
    TiXmlDocument parsed;
    parsed.Parse(document.c_str());
    ASSERT_FALSE(parsed.Error()) << parsed.ErrorDesc();
    // GetText returns null when the element has no text, and building a std::string from null is
    // undefined, so the test has to stop here first.
    ASSERT_NE(parsed.RootElement()->GetText(), nullptr);
    EXPECT_EQ(std::string(parsed.RootElement()->GetText()), value) << "TinyXML's reading, the core's reader";
  }
}

}  // namespace
