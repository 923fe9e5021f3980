// A player's list of media tracks, keyed by a track id that is unique in the
// process: ids come from one counter shared by every player, so the first
// track of a process gets 1 and no id is ever given twice. Ascending id is
// also the order of track indexes. Each operation holds the list's lock for
// its whole run; lookups copy the record out.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "media/core/player/RkMediaTrackRecord.h"

class RkMediaTrackInfoArray {
 public:
  // The dump lines carry the tag "player#<id>".
  explicit RkMediaTrackInfoArray(int playerId);
  RkMediaTrackInfoArray(const RkMediaTrackInfoArray&) = delete;
  RkMediaTrackInfoArray& operator=(const RkMediaTrackInfoArray&) = delete;

  // Removes every entry, then dumps.
  void reset();
  // Takes the next process-wide id, writes it into `record`, stores a copy
  // under it and dumps; returns the id.
  int add(RkMediaTrackRecord& record);
  // 0, or RK_ERROR_GENERAL_FAILED when no entry has that id.
  int remove(int trackId);
  // Copy of the entry at `index` in ascending id order: 0, or
  // RK_ERROR_GENERAL_INVALID_ARG (nothing written) when the index is out of
  // range or `out` is null.
  int getByIndex(int index, RkMediaTrackRecord* out) const;
  // Copy of the entry with that id: 0, or RK_ERROR_GENERAL_INVALID_ARG.
  int getById(int trackId, RkMediaTrackRecord* out) const;
  // Sets the entry's isSelected and dumps: 0, or RK_ERROR_GENERAL_INVALID_ARG
  // when it is missing.
  int setTrackSelected(int trackId, bool selected);
  int getCount() const;

 private:
  // Logs a header naming `caller` and one line per entry (lock held).
  void _dump(const char* caller) const;

  std::map<int, RkMediaTrackRecord> m_entries;
  mutable std::mutex m_mutex;
  std::string m_logTag;
};
