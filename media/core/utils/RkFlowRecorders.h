#pragma once

// The flow recorders: subscribers of an event center that each keep one
// parameter record of the play flow (DRM, general tracking, base media,
// configuration) and fill its fields from the events they know, by tables
// of event ids.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "media/core/utils/RkEventCenter.h"
#include "media/core/utils/RkMessageQueue.h"

namespace rk_event_center {

// Record types; also the registry keys of their recorders.
enum RkFlowRecordType : int32_t {
  kRecordTypeDrm = 0,
  kRecordTypeGeneralTracking = 1,
  kRecordTypeBaseMedia = 2,
  kRecordTypeConfig = 3,
};

struct RkDrmParams {
  int32_t supportedDrmMask = -1;
  int32_t drmTypeMask = -1;
  int32_t drmSupportFlag = -1;
  int64_t event101TimeMs = -1;
  int64_t event102TimeMs = -1;
  int32_t event108Value = -1;
  int32_t event109Value = -1;
  std::string event110Text;
  int64_t event103TimeMs = 0;
  int64_t event104TimeMs = 0;
  int64_t event111TimeMs = 0;
  int64_t event112TimeMs = 0;
  int64_t event113TimeMs = 0;
  int64_t event114TimeMs = 0;
  int64_t event115TimeMs = 0;
  int64_t event116TimeMs = 0;
  int64_t event117TimeMs = 0;
  int64_t event118TimeMs = 0;
  int64_t event119TimeMs = 0;
  int64_t event120TimeMs = 0;
  int64_t event121TimeMs = 0;
  int64_t event122TimeMs = 0;
  int64_t event123TimeMs = 0;
  int64_t event124TimeMs = 0;
  int64_t event125TimeMs = 0;
  int64_t event126TimeMs = 0;
};

struct RkGeneralTrackingParams {
  int64_t event201TimeMs = 0;
  int64_t event202TimeMs = 0;
  int64_t event203TimeMs = 0;
  int64_t event204TimeMs = 0;
  int64_t event206TimeMs = 0;
  int64_t event207TimeMs = 0;
  int64_t event208TimeMs = 0;
  int64_t event209TimeMs = 0;
  int64_t event210TimeMs = 0;
  int64_t event211TimeMs = 0;
  int64_t event212TimeMs = 0;
  int64_t event213TimeMs = 0;
  int64_t event214TimeMs = 0;
  int64_t event215TimeMs = 0;
};

struct RkBaseMediaParams {
  std::string event501Text;
  int64_t event502Value = -1;
  int32_t event503Value = -1;
  int32_t event504Value = -1;
  int32_t event550Value = -1;
  int32_t event551Value = -1;
  int32_t event552Value = -1;
  int64_t event553Value = -1;
  float event554Value = -1.0f;
  int32_t event555Value = -1;
  int32_t event556Value = -1;
  int32_t event600Value = -1;
  int32_t event601Value = -1;
  int32_t event602Value = -1;
  int32_t event650Value = -1;
};

// Filled by the player from its init configuration and posted as event 701.
struct RkConfigParams {
  int64_t config102 = -1;
  int64_t config117 = -1;
  int64_t config103 = -1;
  int64_t config104 = -1;
  int64_t config105 = -1;
  int64_t config106 = -1;
  int32_t config119 = 0;
  int32_t config120First = 0;
  int32_t config125 = -1;
};

// What the player's play-flow getter returns: one record of each kind.
struct RkGeneralPlayFlowParams {
  RkConfigParams config;
  RkBaseMediaParams baseMedia;
  RkGeneralTrackingParams generalTracking;
  RkDrmParams drm;
};

// A copy of a recorder's record, tagged with the record's type.
struct RkFlowRecordHolder {
  int32_t type = -1;
  std::variant<std::monostate, RkDrmParams, RkGeneralTrackingParams, RkBaseMediaParams, RkConfigParams> record;
};

class RkConfigParamsObject : public IRkEventParamObject {
 public:
  RkConfigParamsObject() = default;
  explicit RkConfigParamsObject(const RkConfigParams& p) : params(p) {}
  RkConfigParams params;
};

// Carries DRM parameters as an event object and as a message parameter.
class RkDrmParamsObject : public IRkEventParamObject, public IRkMessageParamsObject {
 public:
  RkDrmParamsObject() = default;
  explicit RkDrmParamsObject(const RkDrmParams& p) : params(p) {}
  RkDrmParams params;
};

// Base of the recorders. Recording, reset and reads of one recorder are
// serialised by its own lock, since stages post from their own threads.
class RkFlowRecorderBase {
 public:
  virtual ~RkFlowRecorderBase() = default;
  // A null event is logged ("Empty Event!") and records nothing.
  virtual void RecordEvent(const std::shared_ptr<RkEvent>& event);
  virtual void reset() = 0;
  virtual void getParams(RkFlowRecordHolder& out) = 0;

 protected:
  // Called with the recorder's lock held and a non-null event.
  virtual void recordLocked(const RkEvent& event) = 0;
  std::mutex m_mutex;
};

// A recorder's own record with the reset and read that every recorder shares;
// `kType` tags the copies it hands out.
template <class Params, int32_t kType>
class RkParamsRecorder : public RkFlowRecorderBase {
 public:
  void reset() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_params = Params();
  }
  void getParams(RkFlowRecordHolder& out) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    out.type = kType;
    out.record = m_params;
  }

 protected:
  Params m_params;
};

class RkDrmParamsRecorder : public RkParamsRecorder<RkDrmParams, kRecordTypeDrm> {
 protected:
  void recordLocked(const RkEvent& event) override;

 private:
  void onDrmType(const RkEvent& event);
  void onDrmSupport(const RkEvent& event);
};

class RkGeneralTrackingParamsRecorder
    : public RkParamsRecorder<RkGeneralTrackingParams, kRecordTypeGeneralTracking> {
 protected:
  void recordLocked(const RkEvent& event) override;
};

class RkBaseMediaParamsRecorder : public RkParamsRecorder<RkBaseMediaParams, kRecordTypeBaseMedia> {
 protected:
  void recordLocked(const RkEvent& event) override;
};

class RkConfigParamsRecorder : public RkParamsRecorder<RkConfigParams, kRecordTypeConfig> {
 protected:
  void recordLocked(const RkEvent& event) override;

 private:
  void RecordInitConfigParams(const RkEvent& event);
};

// The bit of one DRM type: 0 or 1 -> 32, 2 -> 4, 3 -> 64, anything else -1.
int32_t rkDrmTypeBit(int32_t drmType);

}  // namespace rk_event_center
