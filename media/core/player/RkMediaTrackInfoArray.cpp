/*
 * Keeps the tracks in a map ordered by id, with ids drawn from one process-wide counter, so that
 * map order serves as the track index. The public methods take m_mutex for their whole run, and
 * those that add, clear or select then log the list through _dump, which relies on that hold.
 * Lookups hand out copies, so a caller's record does not follow later changes.
 */
#include "media/core/player/RkMediaTrackInfoArray.h"

#include <atomic>
#include <iterator>

#include "media/core/player/RkUrlForLog.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

// Shared by every player of the process; the first id handed out is 1.
std::atomic<int> g_lastTrackId{0};

const char* trackTypeText(int trackType) {
  switch (trackType) {
    case RkMediaTrackInfo::kVideo: return "TRACK_TYPE_VIDEO";
    case RkMediaTrackInfo::kAudio: return "TRACK_TYPE_AUDIO";
    case RkMediaTrackInfo::kSubtitle: return "TRACK_TYPE_SUBTITLE";
    default: return "TRACK_TYPE_UNKNOWN";
  }
}

}  // namespace

RkMediaTrackInfoArray::RkMediaTrackInfoArray(int playerId) : m_logTag("player#" + std::to_string(playerId)) {}

void RkMediaTrackInfoArray::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
  _dump("RkMediaTrackInfoArray::reset");
}

int RkMediaTrackInfoArray::add(RkMediaTrackRecord& record) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // fetch_add returns the value before the addition: the first call reads 0 and gets 0 + 1 = 1. As
  // the list's lock is already held, ids within one list rise in the order of adding, and a new
  // track takes the last index.
  const int id = g_lastTrackId.fetch_add(1) + 1;
  // Set before the copy is stored, so the caller's record and the stored one carry the same id.
  record.trackId = id;
  m_entries[id] = record;
  _dump("RkMediaTrackInfoArray::add");
  return id;
}

int RkMediaTrackInfoArray::remove(int trackId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.erase(trackId) == 0 ? RK_ERROR_GENERAL_FAILED : RK_OK;
}

int RkMediaTrackInfoArray::getByIndex(int index, RkMediaTrackRecord* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An index is a position, not an id. With ids 1, 4 and 7, index 1 is id 4; once 4 is removed,
  // index 1 is id 7 and index 2 fails. The bound also keeps std::next from stepping past the end
  // of the map.
  if (out == nullptr || index < 0 || static_cast<size_t>(index) >= m_entries.size()) {
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  *out = std::next(m_entries.begin(), index)->second;
  return RK_OK;
}

int RkMediaTrackInfoArray::getById(int trackId, RkMediaTrackRecord* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(trackId);
  if (out == nullptr || it == m_entries.end()) return RK_ERROR_GENERAL_INVALID_ARG;
  *out = it->second;
  return RK_OK;
}

int RkMediaTrackInfoArray::setTrackSelected(int trackId, bool selected) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(trackId);
  if (it == m_entries.end()) return RK_ERROR_GENERAL_INVALID_ARG;
  it->second.trackInfo.isSelected = selected;
  _dump("RkMediaTrackInfoArray::setTrackSelected");
  return RK_OK;
}

int RkMediaTrackInfoArray::getCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_entries.size());
}

// Must not lock m_mutex itself: the callers hold it, and a std::mutex cannot be taken twice by one
// thread.
void RkMediaTrackInfoArray::_dump(const char* caller) const {
  if (!rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) return;  // spares the walk over the entries
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "======= (%s) dumping media track info, total:%u ========================\n", caller,
              static_cast<unsigned>(m_entries.size()));
  for (const auto& [id, record] : m_entries) {
    const RkMediaTrackInfo& info = record.trackInfo;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                "%s#%d, name:%s, bw:%lld, isSelected:%d, isExclusive:%d, isInternal:%d, url:%s\n",
                trackTypeText(info.trackType), id, info.name.c_str(), rkLogInt64(info.bandwidth),
                info.isSelected ? 1 : 0, info.isExclusive ? 1 : 0, info.isInternal ? 1 : 0,
                rkUrlForLog(record.url).c_str());
  }
}
