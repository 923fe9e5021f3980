// A track of a composition (IRkMediaCompositionTrack): its clips in an SDK
// array that holds one reference per clip.
#pragma once

#include "media/api/IRkMediaCompositionTrack.h"
#include "media/api/RkRoot.h"

class RkMediaCompositionTrack final : public RkRoot<IRkMediaCompositionTrack> {
 public:
  // The clip list comes from the utility factory; without it the track stays
  // empty and refuses clips.
  RkMediaCompositionTrack(int32_t trackId, int32_t trackType);
  ~RkMediaCompositionTrack() override;

  int32_t GetTrackId() override { return m_trackId; }
  int32_t GetTrackType() override { return m_trackType; }
  int32_t AddClip(IRkMediaCompositionTrackClip* clip) override;
  int32_t InsertClip(IRkMediaCompositionTrackClip* clip, int32_t afterClipId) override;
  bool RemoveClip(IRkMediaCompositionTrackClip* clip) override;
  int32_t RemoveAllClips() override;
  bool GetClip(int32_t clipId, IRkMediaCompositionTrackClip** out) override;
  bool GetAllClips(IRkArray** out) override;
  int64_t GetTrackDurationMs() override;

 private:
  // The clip at `index` with one reference for the caller, or null.
  IRkMediaCompositionTrackClip* clipAt(int32_t index);
  // The index of the first clip with that id, or -1.
  int32_t indexOfClipId(int32_t clipId);

  const int32_t m_trackId;
  const int32_t m_trackType;
  IRkArray* m_clips;
};
