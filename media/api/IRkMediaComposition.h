// A programme built from several media files: tracks of clips. Its GetUrl is
// the XML description of its audio-video tracks that the core reads; video
// and audio tracks are kept for the host but not described. Track ids count
// per composition and kind from 1 and are never reused. Results: 0 done, 2 a
// null argument or a track not in the list, 5 no track of that kind was ever
// added.
#pragma once

#include "media/api/IRkMediaAsset.h"

class IRkArray;
class IRkMediaCompositionTrack;

class IRkMediaComposition : public IRkMediaAsset {
 public:
  // A new track appended to its list, which owns it: no reference for the
  // caller. Null when it cannot be made.
  virtual IRkMediaCompositionTrack* AddVideoTrack() = 0;
  virtual IRkMediaCompositionTrack* AddAudioTrack() = 0;
  virtual IRkMediaCompositionTrack* AddAVTrack() = 0;
  // Removes exactly that track object (its list's reference released).
  virtual int32_t RemoveVideoTrack(IRkMediaCompositionTrack* track) = 0;
  virtual int32_t RemoveAudioTrack(IRkMediaCompositionTrack* track) = 0;
  virtual int32_t RemoveAVTrack(IRkMediaCompositionTrack* track) = 0;
  // A new array of the tracks in order, one reference each, owned by the caller.
  virtual int32_t GetAllVideoTracks(IRkArray** out) = 0;
  virtual int32_t GetAllAudioTracks(IRkArray** out) = 0;
  virtual int32_t GetAllAVTracks(IRkArray** out) = 0;
  // The key of the whole composition's download task; 2 and no change for null.
  virtual int32_t SetPlayKeyId(const char16_t* keyId) = 0;
  virtual const char16_t* GetPlayKeyId() = 0;
};
