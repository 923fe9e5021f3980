/*
 * Keeps the ordered clips of one track and finds them by id. Clips enter through AddClip or
 * InsertClip, which both refuse a second entry for the same clip, and the lookups go through
 * clipAt, whose result carries a reference that has to be released or passed on. Without a clip
 * list, adding answers -1 and the track counts as empty.
 */
#include "media/api/RkMediaCompositionTrack.h"

#include <cstdint>

#include "media/api/IRkArray.h"
#include "media/api/IRkMediaCompositionTrackClip.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkLorvexEntryPoints.h"

RkMediaCompositionTrack::RkMediaCompositionTrack(int32_t trackId, int32_t trackType)
    : m_trackId(trackId), m_trackType(trackType), m_clips(RkGetUtilsFactory()->CreateArray()) {}

RkMediaCompositionTrack::~RkMediaCompositionTrack() { rkDropObject(m_clips); }

IRkMediaCompositionTrackClip* RkMediaCompositionTrack::clipAt(int32_t index) {
  IRkRoot* object = nullptr;
  if (!m_clips || m_clips->GetInterface(static_cast<uint32_t>(index), &object) != 0) return nullptr;
  // The list holds nothing but clips.
  return static_cast<IRkMediaCompositionTrackClip*>(object);
}

int32_t RkMediaCompositionTrack::indexOfClipId(int32_t clipId) {
  const int32_t count = m_clips ? m_clips->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    IRkMediaCompositionTrackClip* clip = clipAt(i);
    if (!clip) continue;
    // Compared before the release, since the clip may not be touched once its reference is given
    // back.
    const bool found = clip->GetClipId() == clipId;
    clip->Release();
    if (found) return i;
  }
  return -1;
}

int32_t RkMediaCompositionTrack::AddClip(IRkMediaCompositionTrackClip* clip) {
  if (!clip || !m_clips) return -1;
  // A clip already in the track keeps its place, and its id is returned as if it had just been
  // added.
  if (!m_clips->Contains(clip)) m_clips->AddInterface(clip);
  return clip->GetClipId();
}

// Places the clip behind the one with `afterClipId`, or at the front for -1. With ids 4, 7, 9 and
// `afterClipId` 7, the index is 1 and the position 2, so the clip lands between 7 and 9. An
// unknown id answers -1 and inserts nothing; a clip already present is not moved.
int32_t RkMediaCompositionTrack::InsertClip(IRkMediaCompositionTrackClip* clip, int32_t afterClipId) {
  if (!clip || !m_clips) return -1;
  if (m_clips->Contains(clip)) return clip->GetClipId();
  uint32_t position = 0;
  if (afterClipId != -1) {
    const int32_t after = indexOfClipId(afterClipId);
    if (after < 0) return -1;
    position = static_cast<uint32_t>(after) + 1;
  }
  m_clips->InsertInterface(position, clip);
  return clip->GetClipId();
}

bool RkMediaCompositionTrack::RemoveClip(IRkMediaCompositionTrackClip* clip) {
  const int32_t index = clip && m_clips ? m_clips->IndexOf(clip) : -1;
  // A non-negative index also proves that the list exists, so it is used here without another
  // test.
  return index >= 0 && m_clips->RemoveAt(static_cast<uint32_t>(index)) == 0;
}

int32_t RkMediaCompositionTrack::RemoveAllClips() {
  if (m_clips) m_clips->Clear();
  return 0;
}

// On success the reference from clipAt passes to the caller, who releases it. On failure `out` is
// left untouched.
bool RkMediaCompositionTrack::GetClip(int32_t clipId, IRkMediaCompositionTrackClip** out) {
  if (!out) return false;
  const int32_t index = indexOfClipId(clipId);
  IRkMediaCompositionTrackClip* clip = index >= 0 ? clipAt(index) : nullptr;
  if (!clip) return false;
  *out = clip;
  return true;
}

bool RkMediaCompositionTrack::GetAllClips(IRkArray** out) {
  if (!out) return false;
  // Here the new array may itself be null although the answer is true, so callers test the pointer
  // too, as clipsOf does.
  if (!m_clips) {
    *out = RkGetUtilsFactory()->CreateArray();
    return true;
  }
  m_clips->Clone(out);
  return true;
}

int64_t RkMediaCompositionTrack::GetTrackDurationMs() {
  int64_t total = 0;
  const int32_t count = m_clips ? m_clips->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    IRkMediaCompositionTrackClip* clip = clipAt(i);
    if (!clip) continue;
    // Clip times come from the caller: the sum stops at the largest time
    // instead of wrapping to a negative duration.
    const int64_t duration = clip->GetDurationMs();
    // With a total of INT64_MAX - 5, a clip of 10 ms gives INT64_MAX. Later clips are still added,
    // so a negative duration after that lowers the total again.
    if (__builtin_add_overflow(total, duration, &total)) total = duration > 0 ? INT64_MAX : INT64_MIN + 1;
    clip->Release();
  }
  return total;
}
