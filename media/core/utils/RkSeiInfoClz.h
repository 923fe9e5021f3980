// A packet's SEI list, shared by the starting events that carry it from the
// demuxer to the decoder and the renderers.
#pragma once

#include "media/core/utils/RkSideDataLists.h"

class RkSeiInfoClz {
 public:
  // Takes ownership of the list (may be null).
  explicit RkSeiInfoClz(RkSeiInfoList* list = nullptr) : seiInfoList(list) {}
  virtual ~RkSeiInfoClz();
  RkSeiInfoClz(const RkSeiInfoClz&) = delete;
  RkSeiInfoClz& operator=(const RkSeiInfoClz&) = delete;

  // Entries held; 0 without a list.
  int count() const { return seiInfoList ? seiInfoList->count : 0; }

  RkSeiInfoList* seiInfoList;
};
