// media_probe against ffprobe: a corpus of short files made by ffmpeg at test
// time, HLS playlists read as files and over HTTP, and the error paths (HTTP
// 404, a closed port, garbage, a cut index, a cut transport stream). What the
// core's demuxer delivers must equal what ffprobe reports of the same input.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/RkFFmpegDemuxer.h"
#include "media/core/demuxer/RkProgram.h"
#include "media/core/utils/RkErrorCode.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

const std::string kCorpus = "media-probe-corpus";

std::string driverPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/media_probe";
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

struct Sample {
  const char* name;
  const char* encode;  // ffmpeg arguments after the inputs
  bool subtitles;      // the subtitle file is an input
};

// Inputs: video, audio, and (when asked) a subtitle file.
const char* const kVideo = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2.5 ";
const char* const kAudio = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.5 ";

const Sample kSamples[] = {
    {"h264-aac-movtext.mp4", "-map 0 -map 1 -map 2 -c:v libx264 -bf 2 -g 12 -c:a aac -c:s mov_text", true},
    {"hevc-aac.mov", "-map 0 -map 1 -c:v libx265 -x265-params log-level=none -c:a aac", false},
    {"h264-opus-srt.mkv", "-map 0 -map 1 -map 2 -c:v libx264 -bf 2 -c:a libopus -c:s srt", true},
    {"vp9-opus-webvtt.webm",
     "-map 0 -map 1 -map 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus -c:s webvtt", true},
    {"mpeg2.ts", "-map 0 -map 1", false},
    {"default.flv", "-map 0 -map 1", false},
    {"mpeg4-mp3.avi", "-map 0 -map 1 -c:v mpeg4 -c:a libmp3lame", false},
    {"vorbis.ogg", "-map 1 -c:a libvorbis", false},
    {"pcm.wav", "-map 1", false},
    {"lame.mp3", "-map 1 -c:a libmp3lame", false},
    {"aac.m4a", "-map 1 -c:a aac", false},
    {"lossless.flac", "-map 1", false},
};

const char* const kSrt =
    "1\n00:00:00,200 --> 00:00:00,900\nfirst line\n\n"
    "2\n00:00:01,000 --> 00:00:01,800\nsecond line\n\n";

// Made once per build folder: CTest runs each suite in its own process and
// they share the files. A process builds them in a private folder and renames
// it into place; when another process won the race, its folder is used.
class Corpus : public testing::Environment {
 public:
  void SetUp() override {
    // The demuxer's own FFmpeg would otherwise chatter on standard error.
    av_log_set_level(AV_LOG_QUIET);
    if (access((kCorpus + "/complete").c_str(), R_OK) == 0) return;
    char pattern[] = "media-probe-corpus.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = pattern;
    std::ofstream(work + "/subs.srt") << kSrt;
    for (const auto& s : kSamples) {
      std::string command = std::string("ffmpeg -nostdin -v error -y ") + kVideo + kAudio;
      if (s.subtitles) command += "-i " + work + "/subs.srt ";
      std::vector<std::string> argv = words(command + s.encode);
      argv.push_back(work + "/" + s.name);
      const ProcessResult made = runProcess(argv);
      ASSERT_EQ(made.status, 0) << s.name << "\n" << made.describe();
    }
    // A VOD playlist in 2 s segments, and a master playlist of two variants.
    ProcessResult made = runProcess(words(std::string("ffmpeg -nostdin -v error -y ") + kVideo + kAudio +
                                          "-map 0 -map 1 -c:v libx264 -g 25 -c:a aac -f hls -hls_time 2 "
                                          "-hls_playlist_type vod -hls_segment_filename " + work +
                                          "/vod%d.ts " + work + "/vod.m3u8"));
    ASSERT_EQ(made.status, 0) << made.describe();
    std::vector<std::string> master = words(std::string("ffmpeg -nostdin -v error -y ") + kVideo + kAudio +
                                            "-map 0 -map 1 -map 0 -map 1 -c:v libx264 -g 25 -c:a aac -b:v:0 400k "
                                            "-b:v:1 150k -s:v:1 160x120 -b:a:0 96k -b:a:1 48k -f hls -hls_time 2 "
                                            "-hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map");
    master.push_back("v:0,a:0 v:1,a:1");
    for (const std::string& word : words("-hls_segment_filename " + work + "/var%v_%d.ts " + work + "/var%v.m3u8")) {
      master.push_back(word);
    }
    made = runProcess(master);
    ASSERT_EQ(made.status, 0) << made.describe();
    std::ofstream(work + "/complete") << "1\n";
    if (rename(work.c_str(), kCorpus.c_str()) != 0) {
      std::error_code ignored;
      std::filesystem::remove_all(work, ignored);
    }
  }
};

[[maybe_unused]] testing::Environment* const kCorpusEnv = testing::AddGlobalTestEnvironment(new Corpus);

std::string path(const std::string& name) { return std::filesystem::absolute(kCorpus + "/" + name).string(); }

// ---------------------------------------------------------------- reference

std::map<std::string, std::string> fieldsOf(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream in(line);
  for (std::string item; std::getline(in, item, '|');) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return fields;
}

// A timestamp of ffprobe in microseconds, rounded down.
std::string toMicroseconds(const std::string& value, int64_t num, int64_t den) {
  if (value.empty() || value == "N/A") return "NOPTS";
  const __int128 scaled = static_cast<__int128>(std::stoll(value)) * num * 1000000;
  __int128 q = scaled / den;
  if (scaled % den != 0 && scaled < 0) --q;
  return std::to_string(static_cast<long long>(q));
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Listing {
  std::string format;
  std::string durationUs;
  std::vector<std::string> streams;
  std::vector<std::string> packets;
};

// What media_probe must print, from ffprobe: the streams the core delivers
// (the first video, the first audio, every subtitle) and their packets.
Listing reference(const std::string& input) {
  const ProcessResult run = runProcess(
      {"ffprobe", "-v", "error", "-fpsprobesize", "5", "-show_format", "-show_streams", "-show_packets", "-of",
       "compact", "-show_entries",
       "format=format_name,duration:stream=index,codec_type,codec_name,width,height,sample_rate,channels,time_base:"
       "stream_side_data=rotation:packet=stream_index,pts,dts,size,flags",
       input});
  EXPECT_EQ(run.status, 0) << run.describe();
  Listing out;
  std::map<int, std::pair<int64_t, int64_t>> timeBase;
  std::set<int> delivered;
  std::vector<std::map<std::string, std::string>> packets;
  // A stream may be listed twice (inside its program too): one entry each.
  std::map<int, std::map<std::string, std::string>> streams;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    auto fields = fieldsOf(line);
    if (line.rfind("format|", 0) == 0) {
      out.format = fields["format_name"];
      const std::string d = fields["duration"];
      out.durationUs = d.empty() || d == "N/A" ? "NOPTS" : std::to_string(std::llround(std::stod(d) * 1e6));
    } else if (line.rfind("stream|", 0) == 0) {
      streams[std::stoi(fields["index"])] = fields;
    } else if (line.rfind("packet|", 0) == 0) {
      packets.push_back(fields);
    }
  }
  bool video = false;
  bool audio = false;
  for (auto& [index, fields] : streams) {
    const std::string type = fields["codec_type"];
    const size_t slash = fields["time_base"].find('/');
    timeBase[index] = {std::stoll(fields["time_base"].substr(0, slash)),
                       std::stoll(fields["time_base"].substr(slash + 1))};
    if (type != "video" && type != "audio" && type != "subtitle") continue;
    std::string text = "stream index=" + fields["index"] + " type=" + type + " codec=" + upper(fields["codec_name"]);
    if (type == "video") {
      // ffprobe names the display matrix's counter-clockwise turn; the core
      // the clockwise one.
      const int counterClockwise = fields.count("rotation") ? std::stoi(fields["rotation"]) : 0;
      text += " width=" + fields["width"] + " height=" + fields["height"] +
              " rotation=" + std::to_string((360 - counterClockwise % 360) % 360);
    }
    if (type == "audio") text += " sample_rate=" + fields["sample_rate"] + " channels=" + fields["channels"];
    out.streams.push_back(text);
    // Only the first video and the first audio stream deliver packets.
    bool& first = type == "video" ? video : audio;
    if (type == "subtitle" || !first) delivered.insert(index);
    if (type != "subtitle") first = true;
  }
  for (auto& p : packets) {
    const int index = std::stoi(p["stream_index"]);
    if (!delivered.count(index)) continue;
    const auto [num, den] = timeBase[index];
    out.packets.push_back("packet stream=" + p["stream_index"] + " pts_us=" + toMicroseconds(p["pts"], num, den) +
                          " dts_us=" + toMicroseconds(p["dts"], num, den) +
                          " key=" + (p["flags"].find('K') != std::string::npos ? "1" : "0") + " size=" + p["size"]);
  }
  return out;
}

Listing parse(const std::string& text) {
  Listing out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("format ", 0) == 0) {
      const size_t name = line.find("name=") + 5;
      const size_t duration = line.find(" duration_us=");
      out.format = line.substr(name, duration - name);
      out.durationUs = line.substr(duration + 13);
    } else if (line.rfind("stream ", 0) == 0) {
      out.streams.push_back(line);
    } else if (line.rfind("packet ", 0) == 0) {
      out.packets.push_back(line);
    }
  }
  return out;
}

void expectDuration(const std::string& expected, const std::string& actual) {
  if (expected == "NOPTS" || actual == "NOPTS") {
    EXPECT_EQ(expected, actual);
    return;
  }
  EXPECT_LE(std::llabs(std::stoll(expected) - std::stoll(actual)), 1) << expected << " vs " << actual;
}

void expectSameListing(const Listing& expected, const Listing& actual) {
  EXPECT_EQ(expected.format, actual.format);
  expectDuration(expected.durationUs, actual.durationUs);
  EXPECT_EQ(expected.streams, actual.streams);
  ASSERT_EQ(expected.packets.size(), actual.packets.size());
  for (size_t i = 0; i < expected.packets.size(); ++i) {
    ASSERT_EQ(expected.packets[i], actual.packets[i]) << "packet " << i;
  }
}

ProcessResult probe(const std::string& input) { return runProcess({driverPath(), "--packets", input}); }

// ---------------------------------------------------------------- corpus

class CorpusParity : public testing::TestWithParam<const char*> {};

TEST_P(CorpusParity, StreamsAndPacketsEqualFfprobe) {
  const std::string input = path(GetParam());
  const ProcessResult run = probe(input);
  ASSERT_EQ(run.status, 0) << run.describe();
  const Listing expected = reference(input);
  ASSERT_FALSE(expected.packets.empty());
  expectSameListing(expected, parse(run.out));
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusParity,
                         testing::Values("h264-aac-movtext.mp4", "hevc-aac.mov", "h264-opus-srt.mkv",
                                         "vp9-opus-webvtt.webm", "mpeg2.ts", "default.flv", "mpeg4-mp3.avi",
                                         "vorbis.ogg", "pcm.wav", "lame.mp3", "aac.m4a", "lossless.flac"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(MediaProbe, MaxPacketsStopsEarlyAndBadArgumentsExitTwo) {
  const std::string input = path("h264-aac-movtext.mp4");
  const ProcessResult run = runProcess({driverPath(), "--packets", "--max-packets=5", input});
  ASSERT_EQ(run.status, 0) << run.describe();
  const Listing full = reference(input);
  const Listing some = parse(run.out);
  ASSERT_EQ(some.packets.size(), 5u);
  EXPECT_TRUE(std::equal(some.packets.begin(), some.packets.end(), full.packets.begin()));

  for (const auto& argv : std::vector<std::vector<std::string>>{
           {driverPath()},
           {driverPath(), input, input},
           {driverPath(), "--max-packets=x", input},
           {driverPath(), "--max-packets=-1", input},
           {driverPath(), "--bogus", input}}) {
    EXPECT_EQ(runProcess(argv).status, 2) << argv.back();
  }
}

// ---------------------------------------------------------------- rotation

// A grey picture of ffmpeg's first decoded frame: its width, height and bytes.
struct Grey {
  int width = 0;
  int height = 0;
  std::string bytes;
};

Grey firstFrameGrey(const std::string& input, bool autorotate) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
  if (!autorotate) argv.push_back("-noautorotate");
  argv.insert(argv.end(), {"-i", input, "-frames:v", "1", "-pix_fmt", "gray", "-c:v", "pgm", "-f", "image2pipe", "-"});
  // A binary PGM: "P5", width, height, 255, one whitespace, the bytes.
  std::istringstream pgm(runProcess(argv).out);
  Grey grey;
  std::string magic;
  int maxval = 0;
  pgm >> magic >> grey.width >> grey.height >> maxval;
  pgm.get();
  if (magic != "P5" || maxval != 255) return {};
  // The rest in one piece: a stream iterator costs a call per byte.
  const std::streampos at = pgm.tellg();
  if (at >= 0) grey.bytes = pgm.str().substr(static_cast<size_t>(at));
  return grey;
}

// Turns the picture clockwise by a multiple of 90 degrees.
Grey turnedClockwise(const Grey& in, int degrees) {
  Grey out = in;
  for (int turn = 0; turn < (degrees / 90) % 4; ++turn) {
    Grey next;
    next.width = out.height;
    next.height = out.width;
    next.bytes.resize(out.bytes.size());
    for (int y = 0; y < next.height; ++y)
      for (int x = 0; x < next.width; ++x)
        next.bytes[static_cast<size_t>(y) * next.width + x] =
            out.bytes[static_cast<size_t>(out.height - 1 - x) * out.width + y];
    out = next;
  }
  return out;
}

// A stream tagged "rotate" by ffmpeg: the record's angle is the clockwise
// turn that makes the decoded picture look as ffmpeg's own auto-rotation
// shows it.
TEST(MediaProbe, RotationIsTheClockwiseTurnFFmpegShows) {
  char folder[] = "media-probe-rotation.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = std::string(folder) + "/base.mp4";
  ASSERT_EQ(runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=64x32:rate=25:duration=0.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", base})
                .status,
            0);
  const struct {
    const char* tag;
    int expected;
  } rows[] = {{"90", 270}, {"270", 90}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("rotate=") + row.tag);
    const std::string tagged = std::string(folder) + "/rotate" + row.tag + ".mp4";
    ASSERT_EQ(runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", base, "-c", "copy", "-metadata:s:v:0",
                          std::string("rotate=") + row.tag, tagged})
                  .status,
              0);
    for (const bool track : {false, true}) {
      std::vector<std::string> argv = {driverPath()};
      if (track) argv.push_back("--track");
      argv.push_back(tagged);
      const ProcessResult run = runProcess(argv);
      ASSERT_EQ(run.status, 0) << run.describe();
      EXPECT_NE(run.out.find("width=64 height=32 rotation=" + std::to_string(row.expected) + "\n"), std::string::npos)
          << run.out;
    }
    const Grey decoded = firstFrameGrey(tagged, false);
    const Grey shown = firstFrameGrey(tagged, true);
    ASSERT_EQ(decoded.bytes.size(), 64u * 32u);
    const Grey turned = turnedClockwise(decoded, row.expected);
    EXPECT_EQ(turned.width, shown.width);
    EXPECT_TRUE(turned.bytes == shown.bytes) << "the record's turn does not show what ffmpeg shows";
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// ---------------------------------------------------------------- HLS

// Python's HTTP server on a port of its own choosing, serving the corpus.
class HttpServer {
 public:
  explicit HttpServer(const std::string& folder)
      : child_({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"},
               "/dev/null") {
    const auto line = child_.waitForLine("Serving HTTP on");
    if (!line) throw std::runtime_error("http.server did not start");
    const size_t at = line->find(" port ");
    port_ = std::stoi(line->substr(at + 6));
  }
  ~HttpServer() { ::kill(child_.pid(), SIGTERM); }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  vantel::testing::ChildProcess child_;
  int port_ = 0;
};

TEST(MediaProbeHls, PlaylistAsFileEqualsFfprobe) {
  const std::string input = path("vod.m3u8");
  const ProcessResult run = probe(input);
  ASSERT_EQ(run.status, 0) << run.describe();
  const Listing actual = parse(run.out);
  EXPECT_NE(actual.format.find("hls"), std::string::npos);
  expectSameListing(reference(input), actual);
}

TEST(MediaProbeHls, PlaylistOverHttpEqualsFfprobe) {
  HttpServer server(std::filesystem::absolute(kCorpus).string());
  const std::string input = server.url("vod.m3u8");
  const ProcessResult run = probe(input);
  ASSERT_EQ(run.status, 0) << run.describe();
  const Listing actual = parse(run.out);
  EXPECT_NE(actual.format.find("hls"), std::string::npos);
  expectSameListing(reference(input), actual);
}

// The variant bitrates of a master playlist, as ffprobe reports them.
std::vector<int64_t> ffprobeVariantBitrates(const std::string& input) {
  const ProcessResult run = runProcess({"ffprobe", "-v", "error", "-show_programs", "-show_entries",
                                        "program=program_id:program_tags=variant_bitrate", "-of", "compact", input});
  std::vector<int64_t> out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    auto fields = fieldsOf(line);
    if (line.rfind("program|", 0) == 0 && fields.count("tag:variant_bitrate")) {
      out.push_back(std::stoll(fields["tag:variant_bitrate"]));
    }
  }
  return out;
}

TEST(MediaProbeHls, MasterPlaylistGivesOneProgramPerVariant) {
  HttpServer server(std::filesystem::absolute(kCorpus).string());
  for (const std::string& input : {path("master.m3u8"), server.url("master.m3u8")}) {
    SCOPED_TRACE(input);
    const std::vector<int64_t> expected = ffprobeVariantBitrates(input);
    ASSERT_EQ(expected.size(), 2u);
    RkFFmpegDemuxer demuxer;
    demuxer.configure(IRkDemuxer::Config{});
    IRkDemuxer::OpenParams params;
    params.url = input;
    ASSERT_EQ(demuxer.open(params), RK_OK);
    const auto& programs = demuxer.getPrograms();
    ASSERT_EQ(programs.size(), 2u);
    for (size_t i = 0; i < programs.size(); ++i) {
      EXPECT_EQ(programs[i]->bandwidth, expected[i]);
      EXPECT_TRUE(programs[i]->active);
      // Stock FFmpeg exports neither: the texts keep their defaults.
      EXPECT_EQ(programs[i]->url, "null");
      EXPECT_EQ(programs[i]->resolution, "null");
    }
    // Selecting the second variant discards the first one's streams.
    EXPECT_EQ(demuxer.selectProgram(1), RK_OK);
    EXPECT_FALSE(programs[0]->active);
    EXPECT_TRUE(programs[1]->active);
    EXPECT_EQ(demuxer.getCurrentProgramIndex(), 1);
    // An index past the end deselects every program, then selects the first.
    EXPECT_EQ(demuxer.selectProgram(7), RK_OK);
    EXPECT_TRUE(programs[0]->active);
    EXPECT_FALSE(programs[1]->active);
    EXPECT_EQ(demuxer.getCurrentProgramIndex(), 0);
    // Reading delivers the first variant's packets only.
    int fromFirst = 0;
    for (int i = 0; i < 50; ++i) {
      RkPacket* packet = nullptr;
      const int result = demuxer.readOnePacket(&packet);
      if (result == RK_OK) {
        EXPECT_LT(packet->streamIndex, 2) << packet->streamIndex;
        ++fromFirst;
      }
      rkPacketFree(&packet);
      if (result != RK_OK && result != RK_ERROR_GENERAL_TRY_AGAIN) break;
    }
    EXPECT_GT(fromFirst, 0);
    RkDemuxerPropertyValue timeline;
    EXPECT_EQ(demuxer.getProperty(RK_DEMUXER_PROPERTY_TIMELINE_START, &timeline), RK_OK);
    EXPECT_EQ(timeline.value, 0);
    demuxer.close();
  }
}

TEST(MediaProbeHls, NetworkPlaylistMayNotNameLocalFiles) {
  const std::string folder = std::filesystem::absolute(kCorpus).string();
  const std::string name = "local-segment-" + std::to_string(getpid()) + ".m3u8";
  std::ofstream(folder + "/" + name) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                        "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\nfile://"
                                     << folder << "/vod0.ts\n#EXT-X-ENDLIST\n";
  // Read as a local file, the playlist may name its segment so.
  ProcessResult run = probe(folder + "/" + name);
  EXPECT_EQ(run.status, 0) << run.describe();
  EXPECT_FALSE(parse(run.out).packets.empty());
  // From the network it may not.
  HttpServer server(folder);
  run = probe(server.url(name));
  EXPECT_EQ(run.status, 1) << run.describe();
  EXPECT_EQ(run.out.find("packet "), std::string::npos);
  std::remove((folder + "/" + name).c_str());
}

// ---------------------------------------------------------------- errors

int reportedCode(const ProcessResult& run) {
  const size_t at = run.err.find("error ");
  return at == std::string::npos ? -1 : std::atoi(run.err.c_str() + at + 6);
}

// Master playlists that name masters (themselves as a variant or as a
// rendition, two naming each other) would be loaded again and again without
// end: the open's bound on loads ends it with the invalid-data code, the
// tool exits 1 and stays as small as any open. Each case runs in a process
// of its own, so the children's peak is the tool's.
TEST(MediaProbeHls, MastersNamingMastersFailWithinTheOpenBounds) {
  const std::string folder = std::filesystem::absolute(kCorpus).string();
  const std::string tag = "-" + std::to_string(getpid()) + ".m3u8";
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:3\n";
  auto variant = [](const std::string& uri) { return "#EXT-X-STREAM-INF:BANDWIDTH=100000\n" + uri + "\n"; };
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;  // name, content; the first is opened
  };
  const Case cases[] = {
      {"itself as its variant", {{"self" + tag, head + variant("self" + tag)}}},
      {"itself as two variants", {{"twice" + tag, head + variant("twice" + tag) + variant("twice" + tag)}}},
      {"itself as a rendition",
       {{"rendition" + tag, head + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=\"rendition" + tag +
                                "\"\n#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"a\"\nvod.m3u8\n"}}},
      {"two masters naming each other",
       {{"first" + tag, head + variant("second" + tag)}, {"second" + tag, head + variant("first" + tag)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const auto& [name, content] : c.files) std::ofstream(folder + "/" + name) << content;
    const ProcessResult run = probe(folder + "/" + c.files.front().first);
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(reportedCode(run), RK_ERROR_FFMPEG_INVALID_DATA) << run.describe();
    for (const auto& file : c.files) std::remove((folder + "/" + file.first).c_str());
  }
  // Before the bound these grew by tens of megabytes a second without end.
  // Any open of this tool peaks near 100 MB on the sanitizer build (most of
  // it the leak checker's scan at exit), so the bound is set above that.
  struct rusage usage {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 160 * 1024) << "peak resident size in KiB";
}

TEST(MediaProbeErrors, HttpNotFoundAndClosedPort) {
  HttpServer server(std::filesystem::absolute(kCorpus).string());
  ProcessResult run = probe(server.url("missing.mp4"));
  EXPECT_EQ(run.status, 1) << run.describe();
  EXPECT_EQ(reportedCode(run), RK_ERROR_HTTP_NOT_FOUND) << run.describe();

  // A port that was just free: bound, then closed, so nothing listens on it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  run = probe("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/a.mp4");
  EXPECT_EQ(run.status, 1) << run.describe();
  EXPECT_EQ(reportedCode(run), RK_ERROR_CONNECTION_REFUSED) << run.describe();
}

// An empty WebVTT cue comes out of FFmpeg as a packet of size 0: there is
// nothing to deliver, and nothing failed. A file that is not there is an
// FFmpeg failure without a code of its own.
TEST(MediaProbeErrors, EmptyPacketIsPassedOverAndAMissingFileHasTheFFmpegCode) {
  char folder[] = "media-probe-empty.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string cues = std::string(folder) + "/cues.vtt";
  std::ofstream(cues) << "WEBVTT\n\n00:00.100 --> 00:00.500\nhello\n\n00:00.600 --> 00:00.900\n\n\n"
                      << "00:01.000 --> 00:01.400\nagain\n";
  const ProcessResult listed =
      runProcess({"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", cues});
  ASSERT_NE(listed.out.find("\n0\n"), std::string::npos) << "ffmpeg no longer makes an empty packet:" << listed.out;
  const ProcessResult run = probe(cues);
  EXPECT_EQ(run.status, 0) << run.describe();
  const Listing got = parse(run.out);
  ASSERT_EQ(got.packets.size(), 2u) << run.out;
  EXPECT_NE(got.packets[1].find("pts_us=1000000 "), std::string::npos) << got.packets[1];

  const ProcessResult missing = probe(std::string(folder) + "/missing.mp4");
  EXPECT_EQ(missing.status, 1) << missing.describe();
  EXPECT_EQ(reportedCode(missing), RK_ERROR_FFMPEG_UNKNOWN) << missing.describe();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string readFile(const std::string& name) { return vantel::testing::readFileBytes(name); }

TEST(MediaProbeErrors, DamagedFilesExitOneWithTheMappedCode) {
  const std::string folder = std::filesystem::absolute(kCorpus).string();
  // Garbage: bytes no demuxer recognises.
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 251));
  const std::string garbageFile = folder + "/garbage-" + std::to_string(getpid()) + ".bin";
  std::ofstream(garbageFile, std::ios::binary) << garbage;
  // An mp4 cut before its index (the index is written last).
  const std::string whole = readFile(path("h264-aac-movtext.mp4"));
  const size_t moov = whole.find("moov");
  ASSERT_NE(moov, std::string::npos);
  const std::string cutFile = folder + "/cut-" + std::to_string(getpid()) + ".mp4";
  std::ofstream(cutFile, std::ios::binary) << whole.substr(0, moov - 4);

  for (const std::string& input : {garbageFile, cutFile}) {
    SCOPED_TRACE(input);
    const ProcessResult run = probe(input);
    EXPECT_EQ(run.status, 1) << run.describe();
    // ffprobe fails on the same files, for invalid data.
    const ProcessResult reference = runProcess({"ffprobe", "-v", "error", input});
    EXPECT_NE(reference.status, 0);
    EXPECT_NE(reference.err.find("Invalid data"), std::string::npos) << reference.err;
    EXPECT_EQ(reportedCode(run), RK_ERROR_FFMPEG_INVALID_DATA) << run.describe();
  }
  std::remove(garbageFile.c_str());
  std::remove(cutFile.c_str());
}

TEST(MediaProbeErrors, TransportStreamCutMidFileEndsCleanly) {
  const std::string whole = readFile(path("mpeg2.ts"));
  const std::string cutFile =
      std::filesystem::absolute(kCorpus).string() + "/cut-" + std::to_string(getpid()) + ".ts";
  // Not on a packet boundary.
  std::ofstream(cutFile, std::ios::binary) << whole.substr(0, whole.size() / 2 + 77);
  const ProcessResult run = probe(cutFile);
  EXPECT_EQ(run.status, 0) << run.describe();
  expectSameListing(reference(cutFile), parse(run.out));
  std::remove(cutFile.c_str());
}

}  // namespace
