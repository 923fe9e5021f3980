// The SDK's track object, filled once at creation.
#pragma once

#include <string>

#include "media/api/IRkTrackInfo.h"
#include "media/api/RkRoot.h"

// The fields are const and set in the constructor, so the getters need no lock while the reader
// holds a reference.
class RkTrackInfo final : public RkRoot<IRkTrackInfo> {
 public:
  RkTrackInfo(int32_t type, std::u16string name, bool selected, bool internal, bool exclusive)
      : m_type(type), m_name(std::move(name)), m_selected(selected), m_internal(internal), m_exclusive(exclusive) {}
  int32_t GetTrackType() override { return m_type; }
  // Points into the object's own text, so it is good only as long as the track object lives.
  const char16_t* GetName() override { return m_name.c_str(); }
  bool IsSelected() override { return m_selected; }
  bool IsInternal() override { return m_internal; }
  bool IsExclusive() override { return m_exclusive; }

 private:
  const int32_t m_type;
  const std::u16string m_name;
  const bool m_selected;
  const bool m_internal;
  const bool m_exclusive;
};
