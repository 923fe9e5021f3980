/*
 * Manages the tracks of a composition and presents them as a description in place of a URL.
 * Audio-video, video and audio tracks live in three separate lists with separate numbering, and
 * the public operations only choose the list for the shared addTrack, removeTrack and
 * getAllTracks. GetUrl passes the composition to the description writer, which reads the
 * audio-video list back through GetAllAVTracks.
 */
#include "media/api/RkMediaComposition.h"

#include <new>

#include "media/api/IRkArray.h"
#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkHeldObject.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkMediaCompositionTrack.h"
#include "media/api/RkMediaDescriptionWriter.h"
#include "support/TextConv.h"

namespace {

constexpr int32_t kAVTrackType = 1;
constexpr int32_t kVideoTrackType = 2;
constexpr int32_t kAudioTrackType = 3;

}  // namespace

RkMediaComposition::~RkMediaComposition() {
  rkDropObject(m_avTracks.list);
  rkDropObject(m_videoTracks.list);
  rkDropObject(m_audioTracks.list);
}

// The text is kept in a member so that the returned pointer outlives the call; the next GetUrl
// replaces it, so a caller who needs it longer copies it. Before the first AddAVTrack the text is
// empty, but once tracks were added and all removed it is a document without tracks.
const char16_t* RkMediaComposition::GetUrl() {
  m_description = support::utf8ToUtf16(rk_lorvex::writeCompositionDescription(this));
  return m_description.c_str();
}

// Ids start at 1 within each kind, so the first video and the first audio track are both 1.
// Removal does not lower the counter: after adding 1 and 2 and removing 2, the next track is 3.
IRkMediaCompositionTrack* RkMediaComposition::addTrack(TrackKind& kind, int32_t trackType) {
  if (!kind.list) kind.list = RkGetUtilsFactory()->CreateArray();
  if (!kind.list) return nullptr;
  RkMediaCompositionTrack* track = new (std::nothrow) RkMediaCompositionTrack(kind.counter + 1, trackType);
  if (!track) return nullptr;
  // Counted only once the track exists, so a failed allocation leaves no gap in the ids.
  ++kind.counter;
  kind.list->AddInterface(track);
  // The list's reference is the only one: the caller gets none.
  track->Release();
  return track;
}

// Answers 5 when this kind never had a list, and 2 when the track is not in it, as when a video
// track is passed to RemoveAudioTrack.
int32_t RkMediaComposition::removeTrack(TrackKind& kind, IRkMediaCompositionTrack* track) {
  if (!kind.list) return 5;
  const int32_t index = kind.list->IndexOf(track);
  if (index < 0) return 2;
  return kind.list->RemoveAt(static_cast<uint32_t>(index));
}

int32_t RkMediaComposition::getAllTracks(TrackKind& kind, IRkArray** out) {
  if (!out) return 2;
  if (!kind.list) return 5;
  // The caller gets a copy of the list and releases it, as the description writer does.
  return kind.list->Clone(out);
}

IRkMediaCompositionTrack* RkMediaComposition::AddVideoTrack() { return addTrack(m_videoTracks, kVideoTrackType); }

IRkMediaCompositionTrack* RkMediaComposition::AddAudioTrack() { return addTrack(m_audioTracks, kAudioTrackType); }

IRkMediaCompositionTrack* RkMediaComposition::AddAVTrack() { return addTrack(m_avTracks, kAVTrackType); }

int32_t RkMediaComposition::RemoveVideoTrack(IRkMediaCompositionTrack* track) {
  return removeTrack(m_videoTracks, track);
}

int32_t RkMediaComposition::RemoveAudioTrack(IRkMediaCompositionTrack* track) {
  return removeTrack(m_audioTracks, track);
}

int32_t RkMediaComposition::RemoveAVTrack(IRkMediaCompositionTrack* track) { return removeTrack(m_avTracks, track); }

int32_t RkMediaComposition::GetAllVideoTracks(IRkArray** out) { return getAllTracks(m_videoTracks, out); }

int32_t RkMediaComposition::GetAllAudioTracks(IRkArray** out) { return getAllTracks(m_audioTracks, out); }

int32_t RkMediaComposition::GetAllAVTracks(IRkArray** out) { return getAllTracks(m_avTracks, out); }

int32_t RkMediaComposition::SetPlayKeyId(const char16_t* keyId) {
  // A null key id is refused and the one set before stays.
  if (!keyId) return 2;
  m_playKeyId.set(keyId);
  return 0;
}
