/*
 * Turns a composition, a DRM asset or an RTC asset into an XML text that describes its clips. The
 * values are first collected as pairs of element name and UTF-8 text, then printTracks builds the
 * TinyXML tree and prints it. The three writers therefore share one layout: assets, av_tracks,
 * av_track, track_clip, and the clip's elements. SDK references taken on the way are released
 * before printing, and a null argument gives an empty string.
 */
#include "media/api/RkMediaDescriptionWriter.h"

#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/api/IRkArray.h"
#include "media/api/IRkDRMMediaAsset.h"
#include "media/api/IRkMediaComposition.h"
#include "media/api/IRkMediaCompositionTrack.h"
#include "media/api/IRkMediaCompositionTrackClip.h"
#include "media/api/IRkRTCMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkXmlTextValue.h"
#include "support/TextConv.h"

namespace rk_lorvex {
namespace {

// A clip's elements in writing order: name and UTF-8 value.
using ClipElements = std::vector<std::pair<const char*, std::string>>;
using TrackClips = std::vector<ClipElements>;

// Null becomes an empty string, so a missing value still gets its element.
std::string utf8Of(const char16_t* text) { return text ? support::utf16ToUtf8(text) : std::string(); }

std::string printTracks(const std::vector<TrackClips>& tracks) {
  // Asked once, so that the text values of one document are all prepared for the same printer
  // behaviour.
  const bool keepsHexReferences = xmlPrinterKeepsHexReferences();
  TiXmlDocument document;
  // LinkEndChild gives the node to its parent, and the document deletes the whole tree when it
  // goes. That is why the nodes made with new here are not deleted by hand.
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  TiXmlElement* assets = new TiXmlElement("assets");
  document.LinkEndChild(assets);
  TiXmlElement* avTracks = new TiXmlElement("av_tracks");
  assets->LinkEndChild(avTracks);
  // A track without clips still gets its av_track element, so the number and order of the tracks
  // are kept.
  for (const TrackClips& clips : tracks) {
    TiXmlElement* track = new TiXmlElement("av_track");
    avTracks->LinkEndChild(track);
    for (const ClipElements& elements : clips) {
      TiXmlElement* clip = new TiXmlElement("track_clip");
      track->LinkEndChild(clip);
      for (const auto& [name, value] : elements) {
        TiXmlElement* element = new TiXmlElement(name);
        // A text child also for an empty value, so that the element prints
        // as a start and an end tag.
        element->LinkEndChild(new TiXmlText(xmlTextForPrinter(value, keepsHexReferences)));
        clip->LinkEndChild(element);
      }
    }
  }
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

// The element at `index` of a list of objects, with the reference the list
// hands out, or null.
template <class T>
T* fetch(IRkArray* list, uint32_t index) {
  // The cast is not checked at run time: `T` must be the interface the list really holds. The
  // caller releases a non-null result.
  IRkRoot* object = nullptr;
  return list->GetInterface(index, &object) == 0 ? static_cast<T*>(object) : nullptr;
}

// Copies out what the description needs, so nothing points into a clip after its release. The list
// is the caller's copy and is released here as well.
TrackClips clipsOf(IRkMediaCompositionTrack* track) {
  TrackClips clips;
  IRkArray* list = nullptr;
  if (!track->GetAllClips(&list) || !list) return clips;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    IRkMediaCompositionTrackClip* clip = fetch<IRkMediaCompositionTrackClip>(list, static_cast<uint32_t>(i));
    if (!clip) continue;
    // A clip with URL a.mp4 and 5000 ms gives clip_path "a.mp4" and clip_durationMs "5000". Its
    // id, tag, time range and backup URLs are not written.
    clips.push_back(
        {{"clip_path", utf8Of(clip->GetUrl())}, {"clip_durationMs", std::to_string(clip->GetDurationMs())}});
    clip->Release();
  }
  list->Release();
  return clips;
}

}  // namespace

std::string writeCompositionDescription(IRkMediaComposition* composition) {
  IRkArray* list = nullptr;
  // A composition that never had an audio-video track answers 5 here and gives an empty string,
  // not an empty document. Video-only and audio-only tracks are not read at all.
  if (!composition || composition->GetAllAVTracks(&list) != 0 || !list) return std::string();
  std::vector<TrackClips> tracks;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    IRkMediaCompositionTrack* track = fetch<IRkMediaCompositionTrack>(list, static_cast<uint32_t>(i));
    if (!track) continue;
    tracks.push_back(clipsOf(track));
    track->Release();
  }
  list->Release();
  return printTracks(tracks);
}

std::string writeDrmDescription(IRkDRMMediaAsset* asset) {
  if (!asset) return std::string();
  // A property for which the asset answers null is written as an empty element, so the set and
  // order of elements stay the same for any DRM asset.
  const auto property = [asset](const char16_t* key) { return utf8Of(asset->GetDrmProperty(key)); };
  ClipElements clip = {
      {"clip_id", "0"},
      {"clip_placeHolder", "0"},
      {"clip_path", utf8Of(asset->GetMediaUrl())},
      {"clip_drmType", std::to_string(asset->GetDrmType())},
      {"clip_drmProvisionUrl", property(kRkDRMPropertyKeyProvisionUrl)},
      {"clip_drmLicenseUrl", property(kRkDRMPropertyKeyLicenseUrl)},
      {"clip_drmUseL1", property(kRkDRMPropertyKeyUseL1)},
      {"clip_drmSavePath", property(kRkDRMPropertyKeySavePath)},
      {"clip_drmGuid", property(kRkDRMPropertyKeyGUID)},
      {"clip_drmPlatform", property(kRkDRMPropertyKeyPlatform)},
      {"clip_drmAppVersion", property(kRkDRMPropertyKeyAppver)},
      {"clip_drmCookie", property(kRkDRMPropertyKeyCookie)},
  };
  // A single asset is printed as one track with one clip.
  return printTracks({TrackClips{std::move(clip)}});
}

// Same one-clip layout as for DRM, with the server URL next to the media URL. The asset is only
// read: its reference count is not changed here.
std::string writeRtcDescription(IRkRTCMediaAsset* asset) {
  if (!asset) return std::string();
  ClipElements clip = {
      {"clip_id", "0"},
      {"clip_placeHolder", "0"},
      {"clip_path", utf8Of(asset->GetMediaUrl())},
      {"clip_rtcServerUrl", utf8Of(asset->GetRtcServerUrl())},
  };
  return printTracks({TrackClips{std::move(clip)}});
}

}  // namespace rk_lorvex
