// One track of a composition: its clips in playing order. A track holds one
// reference per clip; a clip may sit in several tracks.
#pragma once

#include <cstdint>

#include "media/api/IRkRoot.h"

class IRkArray;
class IRkMediaCompositionTrackClip;

class IRkMediaCompositionTrack : public IRkRoot {
 public:
  virtual int32_t GetTrackId() = 0;
  // 1 audio-video, 2 video, 3 audio.
  virtual int32_t GetTrackType() = 0;
  // Appends the clip and answers its id; a clip already in the track keeps its
  // place and answers its id too; -1 for null.
  virtual int32_t AddClip(IRkMediaCompositionTrackClip* clip) = 0;
  // Inserts the clip right after the first clip whose id is `afterClipId`, or
  // first for -1, and answers its id; -1 for null or an id not in the track.
  // A clip already in the track keeps its place and answers its id.
  virtual int32_t InsertClip(IRkMediaCompositionTrackClip* clip, int32_t afterClipId) = 0;
  // False for null or a clip not in the track.
  virtual bool RemoveClip(IRkMediaCompositionTrackClip* clip) = 0;
  virtual int32_t RemoveAllClips() = 0;
  // The first clip with that id, with one reference for the caller.
  virtual bool GetClip(int32_t clipId, IRkMediaCompositionTrackClip** out) = 0;
  // A new array of the clips in order, one reference each, owned by the caller.
  virtual bool GetAllClips(IRkArray** out) = 0;
  // The sum of the clips' durations.
  virtual int64_t GetTrackDurationMs() = 0;
};
