// Bitstream parsing checked against FFmpeg's own tools on streams made by the
// ffmpeg program (libx264 and libx265, several profiles, B-frames, cropping,
// interlacing, scaling matrices, HRD, intra refresh): the completed codec
// parameters against what ffprobe reports, the avcC / hvcC and Annex-B forms
// of the same stream against each other, and the NAL unit types and SEI
// payloads of every packet against the trace_headers bitstream filter.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/demuxer/RkCodecParamsCompletion.h"
#include "media/core/demuxer/RkNaluParser.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/testing/RkSampleFolder.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "support/testing/RunProcess.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

struct Sample {
  const char* name;
  // The same word names the raw output format and, with a suffix, the bitstream filter, as in
  // h264_mp4toannexb.
  const char* codec;  // "h264" or "hevc"
  const char* encode;  // ffmpeg arguments after the input
};

// The trailing space separates the input from the encoder arguments that are joined on behind it.
const char* const kInput = "-f lavfi -i testsrc=size=%s:rate=25 ";

// Many sizes are not multiples of 16, such as 202x118, so the parameter sets have to carry
// cropping and a parser that ignores it reports the wrong size. The size stands outside Sample
// because only the encoding step reads it.
const struct {
  Sample sample;
  const char* size;
} kSamples[] = {
    {{"avc-high-b.mp4", "h264", "-frames:v 12 -c:v libx264 -profile:v high -pix_fmt yuv420p -bf 3 -refs 4 "
                                "-x264-params b-pyramid=normal"}, "202x118"},
    {{"avc-baseline.mp4", "h264", "-frames:v 12 -c:v libx264 -profile:v baseline -pix_fmt yuv420p"}, "320x240"},
    {{"avc-main-interlaced.mp4", "h264", "-frames:v 12 -c:v libx264 -profile:v main -pix_fmt yuv420p -bf 2 "
                                         "-flags +ildct+ilme -x264-params interlaced=1"}, "352x236"},
    {{"avc-high422-10.mp4", "h264", "-frames:v 12 -c:v libx264 -pix_fmt yuv422p10le -bf 1"}, "198x120"},
    {{"avc-high444.mp4", "h264", "-frames:v 12 -c:v libx264 -pix_fmt yuv444p -bf 2 -refs 2"}, "202x118"},
    {{"avc-intra-refresh.mp4", "h264", "-frames:v 40 -c:v libx264 -pix_fmt yuv420p -bf 2 "
                                       "-x264-params intra-refresh=1:keyint=10"}, "160x96"},
    {{"avc-cqm-hrd.mp4", "h264", "-frames:v 12 -c:v libx264 -pix_fmt yuv420p -b:v 200k -maxrate 300k "
                                 "-bufsize 600k -x264-params cqm=jvt:nal-hrd=vbr"}, "176x144"},
    {{"hevc-main-b.mkv", "hevc", "-frames:v 12 -c:v libx265 -pix_fmt yuv420p "
                                 "-x265-params log-level=none:bframes=4:b-pyramid=1"}, "202x118"},
    {{"hevc-main10.mkv", "hevc", "-frames:v 12 -c:v libx265 -pix_fmt yuv420p10le "
                                 "-x265-params log-level=none:bframes=0"}, "200x120"},
    {{"hevc-444.mkv", "hevc", "-frames:v 12 -c:v libx265 -pix_fmt yuv444p -x265-params log-level=none:bframes=2"},
     "202x118"},
};

// A relative folder, so the tests have to run from the directory in which the samples were made.
const std::string kCache = "rkcore-bitstream-samples";

// The sample files, made once per build folder.
class SampleFiles : public testing::Environment {
 public:
  // Makes two files for each sample: the encoded one and a copy with start codes, named with
  // .annexb added. A failed ASSERT returns from the lambda only, which leaves the remaining
  // samples unmade.
  void SetUp() override {
    rkcore::testing::makeSampleFolderOnce(kCache, [](const std::string& work) {
      for (const auto& s : kSamples) {
        char input[128];
        snprintf(input, sizeof(input), kInput, s.size);
        const std::string out = work + s.sample.name;
        std::vector<std::string> encode =
            rkcore::testing::words(std::string("ffmpeg -nostdin -v error -y ") + input + s.sample.encode);
        // Added after words() has run, so the path stays one argument whatever characters it
        // contains.
        encode.push_back(out);
        const auto encoded = vantel::testing::runProcess(encode);
        ASSERT_EQ(encoded.status, 0) << s.sample.name << "\n" << encoded.err;
        // The same stream with start codes (its extradata becomes Annex-B too).
        const auto annexB = vantel::testing::runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", out, "-c",
                                                         "copy", "-bsf:v", std::string(s.sample.codec) + "_mp4toannexb",
                                                         "-f", s.sample.codec, out + ".annexb"});
        ASSERT_EQ(annexB.status, 0) << s.sample.name << "\n" << annexB.err;
      }
    });
  }
};

// Registered while static objects are initialized, so that SetUp runs before the first test.
// GoogleTest takes ownership and deletes the object.
[[maybe_unused]] testing::Environment* const kFiles = testing::AddGlobalTestEnvironment(new SampleFiles);

// Collects the key=value lines of ffprobe into a map; a key that appears twice keeps its last
// value. The exit status is not looked at: if ffprobe prints nothing the map is empty, and the
// test asserts against that.
std::map<std::string, std::string> probe(const std::string& path) {
  std::map<std::string, std::string> fields;
  // One frame is decoded so that the decoder has seen the SPS: ffprobe reports
  // the reference count only then.
  std::istringstream out(vantel::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                      "-read_intervals", "%+#1", "-show_entries",
                                                      "stream=width,height,profile,level,refs,has_b_frames:frame=pict_type",
                                                      "-of", "default=nw=1", path})
                             .out);
  std::string line;
  while (std::getline(out, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// ffprobe prints the profile as a name while the SPS holds a number. Baseline and Constrained
// Baseline share 66, as they differ in constraint flags only. An unlisted name gives -1, which
// makes the comparison fail with the name in the message.
int profileIdc(const std::string& name) {
  static const std::map<std::string, int> kIdc = {
      {"Baseline", 66}, {"Constrained Baseline", 66}, {"Main", 77}, {"Extended", 88}, {"High", 100},
      {"High 10", 110}, {"High 4:2:2", 122}, {"High 4:4:4 Predictive", 244}, {"CAVLC 4:4:4", 44}};
  const auto it = kIdc.find(name);
  return it == kIdc.end() ? -1 : it->second;
}

// What trace_headers says about each packet, in demuxing order.
struct TracedUnit {
  int type;
  // Holds -1 where the trace line has no nal_ref_idc.
  int refIdc;  // H.264 only
};
struct TracedPacket {
  std::vector<TracedUnit> units;
  std::vector<int> seiTypes;
};

// Gives the integer right behind key, or -1 if the key is missing. atoi stops at the first
// character that is not a digit, so "nal_unit_type: 7(SPS)" gives 7.
int numberAfter(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? -1 : atoi(line.c_str() + at + key.size());
}

// Reads the log line by line: a Packet line opens a new entry, and the unit and SEI lines after it
// go to that entry. The index in the result is therefore the number of the video packet in the
// file.
std::vector<TracedPacket> trace(const std::string& path) {
  std::vector<TracedPacket> packets;
  // The trace goes to standard error; nothing comes on standard output.
  const auto run = vantel::testing::runProcess({"ffmpeg", "-nostdin", "-nostats", "-loglevel", "trace", "-i", path,
                                                "-map", "0:v", "-c", "copy", "-bsf:v", "trace_headers", "-f", "null",
                                                "-"});
  std::istringstream out(run.out + run.err);
  std::string line;
  bool inPacket = false;
  while (std::getline(out, line)) {
    // At trace level other FFmpeg components log NAL units too; counting their lines would double
    // the units.
    if (line.find("[trace_headers") == std::string::npos) continue;
    if (line.find("] Packet: ") != std::string::npos) {
      packets.emplace_back();
      inPacket = true;
      continue;
    }
    if (!inPacket) continue;  // the extradata's units
    const size_t summary = line.find("] nal_unit_type: ");
    if (summary != std::string::npos) {
      packets.back().units.push_back({numberAfter(line, "nal_unit_type: "), numberAfter(line, "nal_ref_idc: ")});
    } else if (line.find("last_payload_type_byte") != std::string::npos) {
      // An SEI payload type is coded as a run of 0xFF bytes plus a last byte. The last byte alone
      // is the whole type for values below 255, which covers the types compared here.
      packets.back().seiTypes.push_back(numberAfter(line, "= "));
    }
  }
  return packets;
}

// avformat_close_input clears the pointer it is given; that is the local copy c, while unique_ptr
// looks after its own.
struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// A video stream of the file, completed the way the demuxer completes it.
struct Opened {
  std::unique_ptr<AVFormatContext, InputCloser> format;
  int index = -1;
  std::unique_ptr<RkStream> stream;
};

// The stream stays null if any step fails, which is what the tests assert on. The format context
// is kept in the result so that packets can be read from it afterwards.
Opened open(const std::string& path) {
  Opened o;
  AVFormatContext* context = nullptr;
  // On failure avformat_open_input has already freed the context, so nothing is left to close.
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return o;
  o.format.reset(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return o;
  // A negative result is an error code, so the index is usable only after the check below.
  o.index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (o.index < 0) return o;
  o.stream = std::make_unique<RkStream>();
  o.stream->mediaType = 0;
  o.stream->codecParams =
      RkFFmpegWrapperUtils::AVCodecParametersToRkCodecParameters(context->streams[o.index]->codecpar, 0, 1);
  parseExtradataParameterSets(o.stream.get());
  computeMaxReorderDepth(o.stream.get());
  return o;
}

// Copies the parameter sets into vectors so that EXPECT_EQ compares their bytes and not their
// addresses. With count 0 the arrays are not touched.
std::vector<std::vector<uint8_t>> sets(uint8_t* const* data, const int32_t* sizes, int32_t count) {
  std::vector<std::vector<uint8_t>> out;
  for (int32_t i = 0; i < count; ++i) out.emplace_back(data[i], data[i] + sizes[i]);
  return out;
}

class RkBitstreamReference : public testing::TestWithParam<Sample> {
 protected:
  std::string path() const { return kCache + "/" + GetParam().name; }
  bool avc() const { return std::string(GetParam().codec) == "h264"; }
};

}  // namespace

// Takes ffprobe as the reference for what is parsed from the extradata. Profile and level are
// compared for H.264 only.
TEST_P(RkBitstreamReference, ExtradataCompletesTheParametersAsFfprobeReportsThem) {
  const auto reference = probe(path());
  ASSERT_FALSE(reference.empty());
  Opened o = open(path());
  ASSERT_NE(o.stream, nullptr);
  const RkCodecParameters* p = o.stream->codecParams;
  ASSERT_NE(p, nullptr);
  // MP4 and Matroska store avcC or hvcC records, so units are expected with a length prefix, here
  // of 4 bytes, and not with start codes.
  EXPECT_EQ(p->annexB, 0);
  EXPECT_EQ(p->nalLengthSize, 4);
  EXPECT_EQ(p->spsCount, 1);
  EXPECT_EQ(p->ppsCount, 1);
  // at() throws if ffprobe left the field out and stoi throws if it is not a number, so a missing
  // reference fails the test and is not taken as 0.
  EXPECT_EQ(p->maxReorderDepth, std::stoi(reference.at("has_b_frames")));
  if (avc()) {
    const RkAvcSps& sps = o.stream->avcSps;
    EXPECT_EQ(sps.width, std::stoi(reference.at("width")));
    EXPECT_EQ(sps.height, std::stoi(reference.at("height")));
    EXPECT_EQ(sps.profile_idc, profileIdc(reference.at("profile"))) << reference.at("profile");
    EXPECT_EQ(sps.level_idc, std::stoi(reference.at("level")));
    EXPECT_EQ(p->refFrameCount, std::stoi(reference.at("refs")));
    EXPECT_EQ(p->vpsCount, 0);
  } else {
    const RkHevcSps& sps = o.stream->hevcSps;
    EXPECT_EQ(sps.width, std::stoi(reference.at("width")));
    EXPECT_EQ(sps.height, std::stoi(reference.at("height")));
    EXPECT_EQ(p->vpsCount, 1);
    // No reference count is expected for HEVC, so the refs field of ffprobe is not used on this
    // side.
    EXPECT_EQ(p->refFrameCount, 0);
  }
}

// Opens both forms of one stream and expects the same parameter set bytes, the same derived counts
// and the same parsed SPS; only the annexB flag may differ.
TEST_P(RkBitstreamReference, AnnexBExtradataCompletesTheSameWay) {
  Opened record = open(path());
  Opened annexB = open(path() + ".annexb");
  ASSERT_NE(record.stream, nullptr);
  ASSERT_NE(annexB.stream, nullptr);
  const RkCodecParameters* r = record.stream->codecParams;
  const RkCodecParameters* a = annexB.stream->codecParams;
  EXPECT_EQ(a->annexB, 1);
  EXPECT_EQ(sets(a->vpsData, a->vpsSize, a->vpsCount), sets(r->vpsData, r->vpsSize, r->vpsCount));
  EXPECT_EQ(sets(a->spsData, a->spsSize, a->spsCount), sets(r->spsData, r->spsSize, r->spsCount));
  EXPECT_EQ(sets(a->ppsData, a->ppsSize, a->ppsCount), sets(r->ppsData, r->ppsSize, r->ppsCount));
  EXPECT_EQ(a->refFrameCount, r->refFrameCount);
  EXPECT_EQ(a->maxReorderDepth, r->maxReorderDepth);
  if (avc()) {
    // memcmp covers padding and unused fields as well, so both structures have to start out with
    // the same bytes for this to hold.
    EXPECT_EQ(memcmp(&annexB.stream->avcSps, &record.stream->avcSps, sizeof(RkAvcSps)), 0);
  } else {
    EXPECT_EQ(memcmp(&annexB.stream->hevcSps, &record.stream->hevcSps, sizeof(RkHevcSps)), 0);
  }
}

// Walks both forms of the file and pairs the nth video packet with the nth traced one. Units other
// than SEI have to agree in type, order and disposability.
TEST_P(RkBitstreamReference, PacketUnitTypesAndSeiMatchTheTrace) {
  // Stored SEI payload types when no extra type is asked for.
  const std::set<int> kept = avc() ? std::set<int>{1, 5} : std::set<int>{1, 4, 5, 137};
  int recoveryPoints = 0;
  for (const std::string& file : {path(), path() + ".annexb"}) {
    const std::vector<TracedPacket> traced = trace(file);
    Opened o = open(file);
    ASSERT_NE(o.stream, nullptr) << file;
    AVPacket* packet = av_packet_alloc();
    size_t n = 0;
    while (av_read_frame(o.format.get(), packet) >= 0) {
      // Only video was traced, so packets of other streams must not advance n.
      if (packet->stream_index != o.index) {
        av_packet_unref(packet);
        continue;
      }
      // An ASSERT and not an EXPECT, because the next line indexes traced with n.
      ASSERT_LT(n, traced.size()) << file;
      const TracedPacket& expected = traced[n];
      std::vector<RkNaluInfo> units;
      ASSERT_EQ(RkNaluParser::parserDataToNaluType(packet->data, packet->size, units, o.stream->codecParams), 0);
      // trace_headers leaves out SEI units it cannot decompose (a pic_timing
      // message needs decoder state): other units compare one to one, SEI
      // payloads as far as the trace lists them.
      auto isSei = [this](int type) { return avc() ? type == 6 : type == 39 || type == 40; };
      // Each pair is a unit type and whether the unit can be dropped without harming others. SEI
      // units are left out of both lists and only counted.
      std::vector<std::pair<int, bool>> ours, theirs;
      int ourSeiUnits = 0, theirSeiUnits = 0;
      // One list gathers the SEI payloads of the whole packet, over several units if need be. It
      // may still be null after the loop when the packet has none.
      RkSeiInfoList* list = nullptr;
      for (const RkNaluInfo& unit : units) {
        // The SEI unit type is 6 in H.264; HEVC has 39 for prefix and 40 for suffix SEI.
        if (isSei(unit.nalType)) {
          ++ourSeiUnits;
          EXPECT_EQ(parseSeiNalu(o.stream->codecParams->codecId, packet->data, unit, &list, &o.stream->avcSps, {}), 0)
              << file << " packet " << n;
        } else {
          ours.emplace_back(unit.nalType, unit.disposable);
        }
      }
      for (const TracedUnit& t : expected.units) {
        if (isSei(t.type)) {
          ++theirSeiUnits;
          continue;
        }
        // In H.264 a non-IDR slice (type 1) is disposable if its nal_ref_idc is 0. In HEVC the
        // even types below 16 are the non-reference ones: type 0 is disposable, type 1 is not.
        const bool disposable = avc() ? t.type == 1 && t.refIdc == 0 : t.type < 16 && t.type % 2 == 0;
        theirs.emplace_back(t.type, disposable);
      }
      EXPECT_EQ(ours, theirs) << file << " packet " << n;
      // The trace may lack SEI units but must not show more than the parser found.
      EXPECT_GE(ourSeiUnits, theirSeiUnits) << file << " packet " << n;
      std::vector<int> expectedKept;
      for (int type : expected.seiTypes) {
        // Payload types outside the kept set are not stored by the parser, so they are taken out
        // of the reference too. Recovery points (type 6) are counted before that matters.
        if (kept.count(type)) expectedKept.push_back(type);
        if (type == 6) ++recoveryPoints;
      }
      std::vector<int> got;
      for (int i = 0; list && i < list->count; ++i) got.push_back(list->entries[i].payloadType);
      // With equal unit counts the payload lists must match exactly. Otherwise the traced ones
      // only have to be contained in ours. std::includes works on ascending lists and respects
      // repeats: {1, 5} contains {5} but not {5, 5}.
      if (ourSeiUnits == theirSeiUnits) {
        EXPECT_EQ(got, expectedKept) << file << " packet " << n;
      } else {
        EXPECT_TRUE(std::includes(got.begin(), got.end(), expectedKept.begin(), expectedKept.end()))
            << file << " packet " << n;
      }
      rkSeiInfoListFree(&list);
      av_packet_unref(packet);
      ++n;
    }
    av_packet_free(&packet);
    // Catches the reverse of the ASSERT above: packets that were traced but not read.
    EXPECT_EQ(n, traced.size()) << file;
    // Without this, a file that gives no packets on either side would pass with nothing compared.
    EXPECT_GT(n, 0u);
  }
  // Intra refresh replaces regular key frames with recovery points, so this sample must show some;
  // it also proves that the SEI lines of the trace are being read.
  if (std::string(GetParam().name) == "avc-intra-refresh.mp4") {
    EXPECT_GT(recoveryPoints, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Encoded, RkBitstreamReference,
                         testing::ValuesIn([] {
                           // Strips the size, so that the test parameter is the plain Sample.
                           std::vector<Sample> samples;
                           for (const auto& s : kSamples) samples.push_back(s.sample);
                           return samples;
                         }()),
                         [](const testing::TestParamInfo<Sample>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a name, so
                           // avc-high-b.mp4 becomes avc_high_b_mp4. The names have to stay
                           // distinct after this.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // isalnum is undefined for negative values, which a plain char may
                             // have, hence the cast.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });
