// A composition of tracks of clips (type 2). GetUrl builds the description of
// its audio-video tracks anew on every call.
#pragma once

#include <string>

#include "media/api/IRkMediaComposition.h"
#include "media/api/RkMediaAsset.h"
#include "media/api/RkWideText.h"

class RkMediaComposition final : public RkMediaAsset<IRkMediaComposition> {
 public:
  RkMediaComposition() : RkMediaAsset(nullptr) {}
  ~RkMediaComposition() override;

  int32_t GetMediaAssetType() override { return 2; }
  const char16_t* GetUrl() override;
  IRkMediaCompositionTrack* AddVideoTrack() override;
  IRkMediaCompositionTrack* AddAudioTrack() override;
  IRkMediaCompositionTrack* AddAVTrack() override;
  int32_t RemoveVideoTrack(IRkMediaCompositionTrack* track) override;
  int32_t RemoveAudioTrack(IRkMediaCompositionTrack* track) override;
  int32_t RemoveAVTrack(IRkMediaCompositionTrack* track) override;
  int32_t GetAllVideoTracks(IRkArray** out) override;
  int32_t GetAllAudioTracks(IRkArray** out) override;
  int32_t GetAllAVTracks(IRkArray** out) override;
  int32_t SetPlayKeyId(const char16_t* keyId) override;
  const char16_t* GetPlayKeyId() override { return m_playKeyId.get(); }

 private:
  // The tracks of one kind: their list, made by the first add, and the count
  // of tracks ever added, which numbers them.
  struct TrackKind {
    IRkArray* list = nullptr;
    int32_t counter = 0;
  };

  static IRkMediaCompositionTrack* addTrack(TrackKind& kind, int32_t trackType);
  static int32_t removeTrack(TrackKind& kind, IRkMediaCompositionTrack* track);
  static int32_t getAllTracks(TrackKind& kind, IRkArray** out);

  TrackKind m_avTracks;
  TrackKind m_videoTracks;
  TrackKind m_audioTracks;
  std::u16string m_description;
  RkWideText m_playKeyId;
};
