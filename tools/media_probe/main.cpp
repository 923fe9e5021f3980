// media_probe [--packets] [--max-packets=N] [--track] URL
//
// Opens URL (a path, an HTTP URL or an HLS playlist) through the media core's
// FFmpeg demuxer and prints what it delivers:
//   format name=<FFmpeg format name> duration_us=<us or NOPTS>
//   stream index=I type=<video|audio|subtitle> codec=<core codec word> [width=W height=H rotation=D]
//          [sample_rate=R channels=C]
// (D: the clockwise turn in degrees that shows the picture upright)
// and with --packets one line per delivered packet in demux order:
//   packet stream=I pts_us=T dts_us=T key=0|1 size=N
// --max-packets=N stops after N packets. Data and attachment streams are
// left out.
// --track reads through the track demuxer instead: a local regular file
// whose first bytes hold "<?xml version=" is an "assets" description (of at
// most 16 MiB) whose first track (av, then video, then audio) is played;
// anything else, a FIFO or a device among them, is one clip of one av track.
// The lines are the same, times on the track timeline; the stream lines are
// the current streams; filler packets print stream=-1 and size=0.
// Exit status: 0 the whole source was read, 1 it could not be opened or a
// read failed (the source, the core's result code and, for a local file that
// cannot be read, the reason on standard error), 2 bad arguments.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/cmdline/CommandLine.h"
#include "base/cmdline/ProgramUsage.h"
#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/demuxer/RkTrackDemuxer.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkDataSourceDes.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "support/FileProblem.h"
#include "support/StandardOutput.h"
#include "support/WholeFile.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kExitRead = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
// How far into a local file the XML declaration of a description may lie
// (after a byte-order mark, white space or a comment).
constexpr size_t kDeclarationWindow = 1024;
// The most the core's description parser takes: a larger file is refused
// before it is read into memory.
constexpr size_t kDescriptionBytes = 16 * 1024 * 1024;

const base::ProgramUsage& program() {
  static const base::ProgramUsage usage(
      "media_probe",
      "usage: media_probe [--packets] [--max-packets=N] [--track] URL\n"
      "Opens URL (a path, an HTTP URL or an HLS playlist) through the media core's demuxer and prints its\n"
      "format and streams; --packets adds one line per packet, --max-packets=N stops after N, --track\n"
      "reads through the track demuxer. Exit 0: the whole source was read; 1: it could not be opened or\n"
      "a read failed; 2: bad arguments.\n");
  return usage;
}

const char* typeWord(int mediaType) {
  switch (mediaType) {
    case RK_MEDIA_TYPE_VIDEO: return "video";
    case RK_MEDIA_TYPE_AUDIO: return "audio";
    case RK_MEDIA_TYPE_SUBTITLE: return "subtitle";
    default: return nullptr;
  }
}

std::string timeText(int64_t us) { return us == RK_NOPTS ? "NOPTS" : std::to_string(us); }

// The core's codec name without its "RK_CODEC_ID_" prefix.
const char* codecWord(int codecId) {
  const char* name = getRkCodecIdName(codecId);
  static const char kPrefix[] = "RK_CODEC_ID_";
  return strncmp(name, kPrefix, sizeof(kPrefix) - 1) == 0 ? name + sizeof(kPrefix) - 1 : name;
}

// Names the source and, where it can, the reason beside the core's code.
int cannotOpen(const std::string& url, int code, const std::string& problem) {
  std::fprintf(stderr, "media_probe: cannot open %s%s%s (error %d)\n", url.c_str(), problem.empty() ? "" : ": ",
               problem.c_str(), code);
  return kExitFailed;
}

int cannotOpen(const std::string& url, int code) { return cannotOpen(url, code, support::localFileProblem(url)); }

// A listing that did not reach standard output (a full disk, a closed pipe)
// is no success.
int outputStatus(int status) {
  std::string reason;
  if (support::flushStandardOutput(reason)) return status;
  std::fprintf(stderr, "media_probe: cannot write the standard output: %s\n", reason.c_str());
  return kExitFailed;
}

bool parseCount(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && out >= 0;
}

struct DemuxerCloser {
  void operator()(IRkDemuxer* demuxer) const {
    demuxer->close();
    delete demuxer;
  }
};

void printPacket(const RkPacket* packet, int streamIndex) {
  std::printf("packet stream=%d pts_us=%s dts_us=%s key=%d size=%d\n", streamIndex, timeText(packet->pts).c_str(),
              timeText(packet->dts).c_str(), (packet->flags & RK_PKT_FLAG_KEY) ? 1 : 0, packet->size);
}

int selectedIndex(const std::vector<RkDemuxerTrackInfo>& tracks) {
  for (const RkDemuxerTrackInfo& info : tracks) {
    if (info.selected) return info.streamIndex;
  }
  return -1;
}

// Whether `url` names a local regular file that starts as a description does.
bool looksLikeDescription(const std::string& url) {
  // Only a regular file is looked into: what is read of a FIFO or a device
  // is gone for the demuxer's own open, which would then wait for a writer
  // that never comes.
  struct stat status {};
  if (::stat(url.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::ifstream file(url, std::ios::binary);
  std::string text(kDeclarationWindow, '\0');
  if (file) file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(file ? text.size() : static_cast<size_t>(file.gcount()));
  return text.find("<?xml version=") != std::string::npos;
}

// The source as the track demuxer sees it: the first track of an "assets"
// description, or one av track of one clip. A description that cannot be
// read says why in `problem`.
int describeSource(const std::string& url, RkDataSourceTrack& track, int& trackType, std::string& problem) {
  // A description declares itself at its start; a media file is never read
  // whole here (it may be gigabytes, and may hold the same text in a tag).
  RkDataSourceDes des;
  if (looksLikeDescription(url)) {
    const std::optional<std::string> text = support::readWholeFile(url, kDescriptionBytes, problem);
    if (!text) return RK_ERROR_GENERAL_FAILED;
    const int parsed = RkDataSourceDes::parseDataSourceDes(text->c_str(), des);
    if (parsed != RK_OK) return parsed;
  } else {
    RkDataSourceDes::makeDataSourceDesWithLocalUrl(url.c_str(), RK_TRACK_DEMUXER_TRACK_AV, des);
  }
  const struct {
    const RkDataSourceTrackGroup* group;
    int type;
  } order[] = {{&des.av, RK_TRACK_DEMUXER_TRACK_AV},
               {&des.video, RK_TRACK_DEMUXER_TRACK_VIDEO},
               {&des.audio, RK_TRACK_DEMUXER_TRACK_AUDIO}};
  for (const auto& entry : order) {
    if (entry.group->tracks.empty()) continue;
    track = entry.group->tracks.front();
    trackType = entry.type;
    return RK_OK;
  }
  return RK_ERROR_PLAYER_TRACK_NO_CLIP;
}

int runTrack(const std::string& url, bool packets, long long maxPackets) {
  RkDataSourceTrack track;
  int trackType = RK_TRACK_DEMUXER_TRACK_AV;
  std::string problem;
  const int described = describeSource(url, track, trackType, problem);
  if (described != RK_OK) return problem.empty() ? cannotOpen(url, described) : cannotOpen(url, described, problem);
  RkTrackDemuxer demuxer("media_probe", rk_utils::RkCoreContext());
  RkAVDataStartingEvent starting;
  const int opened = demuxer.open(track, trackType, IRkTrackDemuxer::Config{}, starting);
  if (opened != RK_OK) {
    return cannotOpen(url, opened);
  }
  RkTrackDemuxerContainerParams container;
  demuxer.getContainerParams(container);
  int64_t duration = 0;
  demuxer.getDuration(duration);
  std::printf("format name=%s duration_us=%s\n", container.containerFormat.c_str(), timeText(duration).c_str());
  RkTrackDemuxerVideoParams video;
  demuxer.getVideoParams(video);
  if (const int index = selectedIndex(video.tracks); index >= 0) {
    std::printf("stream index=%d type=video codec=%s width=%d height=%d rotation=%d\n", index,
                codecWord(video.videoCodecID), video.videoWidth, video.videoHeight, video.videoRotate);
  }
  RkTrackDemuxerAudioParams audio;
  demuxer.getAudioParams(audio);
  if (const int index = selectedIndex(audio.tracks); index >= 0) {
    std::printf("stream index=%d type=audio codec=%s sample_rate=%d channels=%d\n", index,
                codecWord(audio.audioCodecID), audio.audioSampleRate, audio.audioChannelNum);
  }
  RkTrackDemuxerSubtitleParams subtitle;
  demuxer.getSubtitleParams(subtitle);
  if (const int index = selectedIndex(subtitle.tracks); index >= 0) {
    std::printf("stream index=%d type=subtitle codec=%s\n", index, codecWord(subtitle.subtitleCodecID));
  }

  long long count = 0;
  int result = RK_OK;
  RkPacketWrapper wrapper;
  while (maxPackets < 0 || count < maxPackets) {
    result = demuxer.getNextPacket(wrapper);
    if (result != RK_OK) break;
    const RkPacket* packet = wrapper.packet;
    if (!packet) continue;
    if (packets) {
      printPacket(packet, packet->data ? packet->streamIndex : -1);
      ++count;
    }
  }
  std::fflush(stdout);
  demuxer.close();
  if (result != RK_OK && result != RK_ERROR_GENERAL_EOF) {
    std::fprintf(stderr, "media_probe: read failed: error %d\n", result);
    return kExitFailed;
  }
  return outputStatus(kExitRead);
}

}  // namespace

int main(int argc, char** argv) {
  if (base::ProgramUsage::asksForHelp(argc, argv)) return program().help();
  const base::CommandLine command(argc, argv);
  bool packets = false;
  bool track = false;
  long long maxPackets = -1;
  for (const auto& [name, value] : command.GetSwitches()) {
    if (name == "packets" && value.empty()) {
      packets = true;
    } else if (name == "track" && value.empty()) {
      track = true;
    } else if (name == "max-packets") {
      if (!parseCount(value, maxPackets))
        return program().refuse("--max-packets=" + value, "a count of packets is needed", kExitBadArguments);
    } else {
      return program().refuse(base::ProgramUsage::spelled(command, name), "unknown option", kExitBadArguments);
    }
  }
  if (command.GetArgs().size() != 1) {
    return program().refuse(command.GetArgs().empty() ? "URL" : command.GetArgs()[1],
                            command.GetArgs().empty() ? "no URL is given" : "one URL only", kExitBadArguments);
  }
  // FFmpeg's own chatter would mix with the listing.
  av_log_set_level(AV_LOG_QUIET);
  if (track) return runTrack(command.GetArgs()[0], packets, maxPackets);

  std::unique_ptr<IRkDemuxer, DemuxerCloser> demuxer(createRkFFmpegDemuxer(-1));
  if (!demuxer) {
    std::fprintf(stderr, "media_probe: error %d\n", RK_ERROR_GENERAL_NO_MEMORY);
    return kExitFailed;
  }
  demuxer->configure(IRkDemuxer::Config{});
  IRkDemuxer::OpenParams params;
  params.url = command.GetArgs()[0];
  const int opened = demuxer->open(params);
  if (opened != RK_OK) {
    return cannotOpen(params.url, opened);
  }
  std::string format;
  demuxer->getFormatName(format);
  const int64_t duration = demuxer->getDurationUs();
  std::printf("format name=%s duration_us=%s\n", format.c_str(), timeText(duration).c_str());
  for (const RkStream* stream : demuxer->getStreams()) {
    const char* type = typeWord(stream->mediaType);
    if (!type) continue;
    const RkCodecParameters* params = stream->codecParams;
    std::printf("stream index=%d type=%s codec=%s", stream->streamIndex, type,
                codecWord(params ? params->codecId : -1));
    if (params && stream->mediaType == RK_MEDIA_TYPE_VIDEO)
      std::printf(" width=%d height=%d rotation=%d", params->width, params->height, stream->rotation);
    if (params && stream->mediaType == RK_MEDIA_TYPE_AUDIO) {
      std::printf(" sample_rate=%d channels=%d", params->sampleRate, params->channels);
    }
    std::printf("\n");
  }

  long long count = 0;
  int result = RK_OK;
  while (maxPackets < 0 || count < maxPackets) {
    RkPacket* packet = nullptr;
    result = demuxer->readOnePacket(&packet);
    if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
      // A packet the demuxer dropped (a stream it does not deliver): next.
      rkPacketFree(&packet);
      continue;
    }
    if (result != RK_OK) {
      rkPacketFree(&packet);
      break;
    }
    if (packets && typeWord(packet->mediaType)) {
      printPacket(packet, packet->streamIndex);
      ++count;
    }
    rkPacketFree(&packet);
  }
  std::fflush(stdout);
  if (result != RK_OK && result != RK_ERROR_GENERAL_EOF) {
    std::fprintf(stderr, "media_probe: read failed: error %d\n", result);
    return kExitFailed;
  }
  return outputStatus(kExitRead);
}
