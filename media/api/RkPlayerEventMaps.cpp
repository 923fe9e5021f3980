// The player's bookkeeping for infos 3 and 4 and the plug-ins' maps of the
// prepared event and of the infos that have one.
#include <string>
#include <utility>

#include "media/api/IRkArray.h"
#include "media/api/IRkMap.h"
#include "media/api/IRkPlayerAdapter.h"
#include "media/api/IRkPlayerDownloadProxy.h"
#include "media/api/IRkPlayerMsgParams.h"
#include "media/api/IRkTrackInfo.h"
#include "media/api/RkPlayer.h"
#include "media/api/RkPlayerEventValues.h"
#include "support/TextConv.h"

namespace {

// The kMapsInfo values are what the adapter reports, the kMapsEvent values what the plug-ins are
// sent. Their ranges overlap, so neither may stand in for the other: ReportInfo turns info 106
// into event 105, 107 into 118 and 101 into 123.
constexpr int32_t kMapsInfoFirstClipOpened = 101;
constexpr int32_t kMapsInfoFirstVideoFrameRendered = 106;
constexpr int32_t kMapsInfoFirstPacketRead = 107;

constexpr int32_t kMapsEventPrepared = 103;
constexpr int32_t kMapsEventFirstVideoFrame = 105;
constexpr int32_t kMapsEventBufferingStart = 114;
constexpr int32_t kMapsEventBufferingEnd = 115;
constexpr int32_t kMapsEventHlsPrivateTag = 117;
constexpr int32_t kMapsEventFirstPacket = 118;
constexpr int32_t kMapsEventDefinitionSwitched = 120;
constexpr int32_t kMapsEventTrackSelected = 122;
constexpr int32_t kMapsEventFirstClipOpened = 123;

// Property ids of the prepared map.
constexpr int32_t kMapsPropertyAudioBitRate = 2;
constexpr int32_t kMapsPropertyVideoBitRate = 6;
constexpr int32_t kMapsPropertyVideoFrameRate = 10;

constexpr int32_t kMapsTrackTypeAudio = 2;

// Visits each track of the list in index order, its reference held for the visit.
template <class Visit>
void forEachTrack(IRkArray* tracks, Visit visit) {
  // A null list is what TrackList holds when the adapter gave none, and it counts as no tracks.
  if (!tracks || tracks->IsEmpty()) return;
  const int32_t count = tracks->GetCount();
  for (int32_t index = 0; index < count; ++index) {
    IRkRoot* element = nullptr;
    // An index that yields no element is skipped and the later ones are still visited. The visitor
    // cannot end the loop, so one that wants a single track has to ignore the rest itself.
    if (tracks->GetInterface(static_cast<uint32_t>(index), &element) != 0 || !element) continue;
    // The cast adds no reference of its own, so a visitor must copy what it needs and not keep the
    // track past its visit.
    if (auto* track = dynamic_cast<IRkTrackInfo*>(element)) visit(*track);
    element->Release();
  }
}

// The adapter's track list with the one reference the caller gives back.
struct TrackList {
  // The member initialiser of tracks runs before this body, so the destructor finds null when
  // GetTrackInfo sets nothing.
  explicit TrackList(IRkPlayerAdapter& adapter) { adapter.GetTrackInfo(&tracks); }
  ~TrackList() {
    if (tracks) tracks->Release();
  }
  // A copy would give the same single reference back twice.
  TrackList(const TrackList&) = delete;
  TrackList& operator=(const TrackList&) = delete;
  IRkArray* tracks = nullptr;
};

}  // namespace

// HandleInfo calls this before ReportInfo and before the listeners manager, so plug-ins and host
// are told once the books have changed. Other infos change nothing here.
void RkPlayer::UpdateForInfo(int32_t info) {
  if (info == rk_player_event::kInfoDefinitionSwitched) {
    // The switched-to asset plays now; the one it replaced waits as pending.
    std::swap(m_currentAsset, m_pendingDefinitionAsset);
  } else if (info == rk_player_event::kInfoTrackSelected) {
    // The old track's download pauses, the new one's resumes (the same task
    // paused and resumed when the selection did not change).
    if (auto old = m_audioTrackTasks.find(m_selectedAudioTrack); old != m_audioTrackTasks.end()) {
      m_downloadProxy->PauseTrackDownloadTask(old->second);
    }
    // The old task has to be looked up before this line, because the name it is found by is
    // overwritten here. A new name without a task resumes nothing.
    m_selectedAudioTrack = GetSelectedAudioTrackName();
    if (auto now = m_audioTrackTasks.find(m_selectedAudioTrack); now != m_audioTrackTasks.end()) {
      m_downloadProxy->ResumeTrackDownloadTask(now->second);
    }
  }
}

// The name is the key into m_audioTrackTasks; it is empty when no audio track is selected.
std::u16string RkPlayer::GetSelectedAudioTrackName() {
  TrackList list(*m_adapter);
  std::u16string name;
  // The last selected audio track wins.
  forEachTrack(list.tracks, [&name](IRkTrackInfo& track) {
    if (track.GetTrackType() == kMapsTrackTypeAudio && track.IsSelected()) {
      const char16_t* text = track.GetName();
      // A selected track with a null name still replaces an earlier find, with the empty name.
      name = text ? text : u"";
    }
  });
  return name;
}

void RkPlayer::ReportPrepared() {
  // The adapter is queried inside the callable, so the values are those of the moment the map is
  // filled.
  DispatchPluginEvent(kMapsEventPrepared, [this](IRkMap& map) {
    const int32_t width = m_adapter->GetVideoWidth();
    const int32_t height = m_adapter->GetVideoHeight();
    // A width of 1920 and a height of 1080 give "1920*1080". The string is a named local so that
    // the pointer passed to SetString stays valid during that call.
    const std::u16string resolution = support::utf8ToUtf16(std::to_string(width) + "*" + std::to_string(height));
    map.SetString(u"RkEventInfoKeyVideoResolution", resolution.c_str());
    map.SetInt64(u"RkEventInfoKeyVideoBitRate", m_adapter->GetPropertyLong(kMapsPropertyVideoBitRate));
    map.SetInt64(u"RkEventInfoKeyVideoFrameRate", m_adapter->GetPropertyLong(kMapsPropertyVideoFrameRate));
    map.SetInt64(u"RkEventInfoKeyAudioBitRate", m_adapter->GetPropertyLong(kMapsPropertyAudioBitRate));
    map.SetInt64(u"RkEventInfoKeyVideoDurationMs", m_adapter->GetDurationMs());
    map.SetInt64(u"RkEventInfoKeyEndTime", CurrentTimeMs());
  });
}

// Translates an info into at most one plug-in event. An info that no case lists reaches no
// plug-in, but HandleInfo still passes it to the host's listener.
void RkPlayer::ReportInfo(int32_t info, int64_t param1, int64_t param2, IRkPlayerMsgParams* params) {
  const auto reportTime = [this](int32_t eventId, const char16_t* key) {
    DispatchPluginEvent(eventId, [key](IRkMap& map) { map.SetInt64(key, CurrentTimeMs()); });
  };
  switch (info) {
    case kMapsInfoFirstVideoFrameRendered: reportTime(kMapsEventFirstVideoFrame, u"RkEventInfoKeyStartTime"); break;
    case kMapsInfoFirstPacketRead: reportTime(kMapsEventFirstPacket, u"RkEventInfoKeyStartTime"); break;
    case kMapsInfoFirstClipOpened: reportTime(kMapsEventFirstClipOpened, u"RkEventInfoKeyStartTime"); break;
    case rk_player_event::kInfoBufferingStart:
      // Start and end both send param1 as the buffering type; only the start adds the position and
      // the URL.
      DispatchPluginEvent(kMapsEventBufferingStart, [this, param1](IRkMap& map) {
        map.SetInt64(u"RkEventInfoKeyBufferingPosition", m_adapter->GetCurrentPositionMs());
        map.SetString(u"RkEventInfoKeyPlayerUrl", m_playerUrl.c_str());
        map.SetInt64(u"RkEventInfoKeyBufferingType", param1);
        map.SetInt64(u"RkEventInfoKeyStartTime", CurrentTimeMs());
      });
      break;
    case rk_player_event::kInfoBufferingEnd:
      DispatchPluginEvent(kMapsEventBufferingEnd, [param1](IRkMap& map) {
        map.SetInt64(u"RkEventInfoKeyBufferingType", param1);
        map.SetInt64(u"RkEventInfoKeyEndTime", CurrentTimeMs());
      });
      break;
    case rk_player_event::kInfoHlsPrivateTag:
      // The callable captures a plain pointer. For this info OnInfo's queued event holds the
      // reference until HandleInfo has returned, so the pointer must not be used after that.
      DispatchPluginEvent(kMapsEventHlsPrivateTag,
                          [params](IRkMap& map) { map.SetInterface(u"RkEventInfoKeyHlsPrivateTag", params); });
      break;
    case rk_player_event::kInfoDefinitionSwitched:
      DispatchPluginEvent(kMapsEventDefinitionSwitched, [param2](IRkMap& map) {
        // The definition goes out as a constant 0; what varies is param2, sent as the error code.
        map.SetInt64(u"RkEventInfoKeyNextDefinition", 0);
        map.SetInt64(u"RkEventInfoKeyErrorCode", param2);
      });
      break;
    case rk_player_event::kInfoTrackSelected:
      // Without audio-track tasks a selection is not reported to the plug-ins.
      if (!m_audioTrackTasks.empty()) ReportSelectedTrackInfo(param2);
      break;
    default: break;
  }
}

void RkPlayer::ReportSelectedTrackInfo(int64_t param2) {
  // The first selected track of any type: its type and whether it is the
  // clip's own; 0 and -1 without one.
  int64_t trackType = 0;
  // Doubles as the "nothing found yet" mark: a find sets it to 0 or 1, never back to -1.
  int32_t internal = -1;
  {
    // The inner scope gives the list back before the event is dispatched.
    TrackList list(*m_adapter);
    forEachTrack(list.tracks, [&](IRkTrackInfo& track) {
      // Tracks after the first find are passed over. With an unselected track, then a selected
      // internal one of type 2, then a selected one of type 3, the event carries type 2 and
      // internal 1.
      if (internal != -1 || !track.IsSelected()) return;
      trackType = track.GetTrackType();
      internal = track.IsInternal() ? 1 : 0;
    });
  }
  DispatchPluginEvent(kMapsEventTrackSelected, [=](IRkMap& map) {
    map.SetInt64(u"RkEventInfoKeyErrorCode", param2);
    map.SetInt64(u"RkEventInfoKeyTrackType", trackType);
    map.SetInt32(u"RkEventInfoKeyTrackAttachFormat", internal);
    map.SetInt64(u"RkEventInfoKeyEndTime", CurrentTimeMs());
  });
}
