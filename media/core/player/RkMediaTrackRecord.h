// One entry of a player's track list: the public description and where the
// track comes from. Copies are deep (every string and the header list).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "media/core/utils/RkMediaTrackInfo.h"

struct RkMediaTrackRecord {
  // The source of a track added by url (audio or subtitle); empty for tracks
  // that a demuxer reported.
  std::string url;
  std::vector<std::pair<std::string, std::string>> httpHeaders;
  RkMediaTrackInfo trackInfo;
  int demuxerTrackIndex = -1;  // the demuxer's own id of the stream
  int trackId = -1;            // set when the record joins a track list
};
