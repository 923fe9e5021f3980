// The XML text that tells the core what a composition, a DRM asset or an RTC
// asset plays: an "assets" document of audio-video tracks of clips, printed
// by TinyXML's printer at its defaults (declaration first, four spaces per
// level, one LF per line). The core's data-source reader reads it back.
#pragma once

#include <string>

class IRkDRMMediaAsset;
class IRkMediaComposition;
class IRkRTCMediaAsset;

namespace rk_lorvex {

// One av_track per audio-video track, one track_clip per clip (clip_path,
// clip_durationMs). Empty for a composition that never had an audio-video track.
std::string writeCompositionDescription(IRkMediaComposition* composition);
// One clip with the media URL, the DRM type and the eight DRM properties
// (each written, empty when absent). Empty for null.
std::string writeDrmDescription(IRkDRMMediaAsset* asset);
// One clip with the media URL and the RTC server URL. Empty for null.
std::string writeRtcDescription(IRkRTCMediaAsset* asset);

}  // namespace rk_lorvex
