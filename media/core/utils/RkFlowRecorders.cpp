/*
 * Turns events into fields of parameter records by means of tables that map an event id to a
 * pointer to member. RecordEvent takes the recorder's lock and calls the recordLocked of the
 * concrete recorder, which runs its tables over the event. Time tables store when the event was
 * published, value tables store what it carried. Events that need more than a plain copy (106, 109
 * and 701) go to methods of their own. Ids that a recorder doesn't know leave its record
 * unchanged.
 */
#include "media/core/utils/RkFlowRecorders.h"

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkSupportedDrmTypes.h"

namespace rk_event_center {

namespace {

constexpr const char* kFlowRecordersTag = "RkFlowRecorder";

// Time table row: event id -> int64 field in milliseconds.
template <class Record>
struct TimeRow {
  int32_t eventId;
  // A pointer to member rather than an address, so one constant table serves every recorder
  // instance of that record type.
  int64_t Record::*field;
};

// Value table row: event id -> field of one kind; a value of another kind is
// ignored.
template <class Record>
struct ValueRow {
  int32_t eventId;
  std::variant<int64_t Record::*, int32_t Record::*, float Record::*, std::string Record::*> field;
};

// The time the time tables record. The center leaves recordTimeUs at 0, so
// the fields take the publish time (wall clock, milliseconds).
int64_t eventTimeMs(const RkEvent& event) { return event.publishTimeUs / 1000; }

template <class Record, size_t N>
void applyTimeTable(const TimeRow<Record> (&table)[N], const RkEvent& event, Record& record) {
  for (const auto& row : table) {
    // A repeated event overwrites the earlier time, so the field holds the latest occurrence. The
    // scan goes on after a match, so one id could fill several fields.
    if (row.eventId == event.eventType) record.*(row.field) = eventTimeMs(event);
  }
}

// The kind of the row's field decides which accessor is asked for the event's value. An accessor
// that yields null leaves the field as it was, so a mistyped event can't reset a value recorded
// before.
template <class Record, size_t N>
void applyValueTable(const ValueRow<Record> (&table)[N], const RkEvent& event, Record& record) {
  const RkEventValue& value = event.value;
  for (const auto& row : table) {
    if (row.eventId != event.eventType) continue;
    if (auto f = std::get_if<int64_t Record::*>(&row.field)) {
      // `f` points to the pointer to member inside the row's variant, so `*f` is the member
      // pointer and `record.**f` is the field itself.
      if (const int64_t* v = value.asInt64()) record.**f = *v;
    } else if (auto f32 = std::get_if<int32_t Record::*>(&row.field)) {
      if (const int32_t* v = value.asInt32()) record.**f32 = *v;
    } else if (auto ff = std::get_if<float Record::*>(&row.field)) {
      if (const float* v = value.asFloat()) record.**ff = *v;
    } else if (auto fs = std::get_if<std::string Record::*>(&row.field)) {
      if (const std::string* v = value.asString()) record.**fs = *v;
    }
  }
}

// Ids 108 and 110 are missing here because they carry values (next table), 106 and 109 because
// methods of the recorder handle them.
const TimeRow<RkDrmParams> kDrmTimeTable[] = {
    {101, &RkDrmParams::event101TimeMs}, {102, &RkDrmParams::event102TimeMs}, {103, &RkDrmParams::event103TimeMs},
    {104, &RkDrmParams::event104TimeMs}, {111, &RkDrmParams::event111TimeMs}, {112, &RkDrmParams::event112TimeMs},
    {113, &RkDrmParams::event113TimeMs}, {114, &RkDrmParams::event114TimeMs}, {115, &RkDrmParams::event115TimeMs},
    {116, &RkDrmParams::event116TimeMs}, {117, &RkDrmParams::event117TimeMs}, {118, &RkDrmParams::event118TimeMs},
    {119, &RkDrmParams::event119TimeMs}, {120, &RkDrmParams::event120TimeMs}, {121, &RkDrmParams::event121TimeMs},
    {122, &RkDrmParams::event122TimeMs}, {123, &RkDrmParams::event123TimeMs}, {124, &RkDrmParams::event124TimeMs},
    {125, &RkDrmParams::event125TimeMs}, {126, &RkDrmParams::event126TimeMs},
};

const ValueRow<RkDrmParams> kDrmValueTable[] = {
    {108, &RkDrmParams::event108Value},
    {110, &RkDrmParams::event110Text},
};

const TimeRow<RkGeneralTrackingParams> kTrackingTimeTable[] = {
    {201, &RkGeneralTrackingParams::event201TimeMs}, {202, &RkGeneralTrackingParams::event202TimeMs},
    {203, &RkGeneralTrackingParams::event203TimeMs}, {204, &RkGeneralTrackingParams::event204TimeMs},
    {206, &RkGeneralTrackingParams::event206TimeMs}, {207, &RkGeneralTrackingParams::event207TimeMs},
    {208, &RkGeneralTrackingParams::event208TimeMs}, {209, &RkGeneralTrackingParams::event209TimeMs},
    {210, &RkGeneralTrackingParams::event210TimeMs}, {211, &RkGeneralTrackingParams::event211TimeMs},
    {212, &RkGeneralTrackingParams::event212TimeMs}, {213, &RkGeneralTrackingParams::event213TimeMs},
    {214, &RkGeneralTrackingParams::event214TimeMs}, {215, &RkGeneralTrackingParams::event215TimeMs},
};

// The rows needn't be sorted, since the whole table is scanned. The field's declared type selects
// the expected value kind: 502 and 553 take an int64, 554 a float, 501 a string and the rest an
// int32.
const ValueRow<RkBaseMediaParams> kBaseMediaValueTable[] = {
    {502, &RkBaseMediaParams::event502Value}, {553, &RkBaseMediaParams::event553Value},
    {501, &RkBaseMediaParams::event501Text},  {554, &RkBaseMediaParams::event554Value},
    {503, &RkBaseMediaParams::event503Value}, {504, &RkBaseMediaParams::event504Value},
    {550, &RkBaseMediaParams::event550Value}, {551, &RkBaseMediaParams::event551Value},
    {552, &RkBaseMediaParams::event552Value}, {555, &RkBaseMediaParams::event555Value},
    {556, &RkBaseMediaParams::event556Value}, {600, &RkBaseMediaParams::event600Value},
    {601, &RkBaseMediaParams::event601Value}, {602, &RkBaseMediaParams::event602Value},
    {650, &RkBaseMediaParams::event650Value},
};

}  // namespace

// The result is meant to be combined with OR. Since -1 has every bit set, one unknown type turns a
// whole combined mask into -1.
int32_t rkDrmTypeBit(int32_t drmType) {
  switch (drmType) {
    case 0:
    case 1:
      return 32;
    case 2:
      return 4;
    case 3:
      return 64;
    default:
      return -1;
  }
}

void RkFlowRecorderBase::RecordEvent(const std::shared_ptr<RkEvent>& event) {
  if (!event) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFlowRecordersTag, "Empty Event!");
    return;
  }
  // The mutex isn't recursive, so a recordLocked implementation must not call reset or getParams,
  // which take the same lock.
  std::lock_guard<std::mutex> lock(m_mutex);
  recordLocked(*event);
}

// ------------------------------------------------------------------ DRM

void RkDrmParamsRecorder::recordLocked(const RkEvent& event) {
  applyTimeTable(kDrmTimeTable, event, m_params);
  applyValueTable(kDrmValueTable, event, m_params);
  if (event.eventType == 106) onDrmType(event);
  if (event.eventType == 109) onDrmSupport(event);
}

// Sets two masks from one event: that of the reported type and that of all supported types. With
// type 2 and supported types 0 and 3, drmTypeMask becomes 4 and supportedDrmMask 32 | 64 = 96. A
// value that isn't an int32 leaves both as they were.
void RkDrmParamsRecorder::onDrmType(const RkEvent& event) {
  const int32_t* type = event.value.asInt32();
  if (!type) return;
  m_params.drmTypeMask = rkDrmTypeBit(*type);
  const std::vector<int32_t> supported = rkGetSupportedDrmTypes();
  // An empty list gives -1, the field's default, instead of a mask of 0.
  int32_t mask = supported.empty() ? -1 : 0;
  for (int32_t t : supported) mask |= rkDrmTypeBit(t);
  m_params.supportedDrmMask = mask;
}

// Derives drmSupportFlag from the event's value: nonzero gives 0. Zero gives 1 if type 0 or 3 is
// among the supported types, and -1 if neither is. So a value of 0 with only type 2 supported ends
// at -1.
void RkDrmParamsRecorder::onDrmSupport(const RkEvent& event) {
  const int32_t* value = event.value.asInt32();
  if (!value) return;
  m_params.event109Value = *value;
  if (*value != 0) {
    m_params.drmSupportFlag = 0;
    return;
  }
  m_params.drmSupportFlag = -1;
  for (int32_t t : rkGetSupportedDrmTypes()) {
    if (t == 0 || t == 3) m_params.drmSupportFlag = 1;
  }
}

// ------------------------------------------------------ general tracking

void RkGeneralTrackingParamsRecorder::recordLocked(const RkEvent& event) {
  applyTimeTable(kTrackingTimeTable, event, m_params);
}

// ------------------------------------------------------------ base media

void RkBaseMediaParamsRecorder::recordLocked(const RkEvent& event) {
  applyValueTable(kBaseMediaValueTable, event, m_params);
}

// --------------------------------------------------------- configuration

void RkConfigParamsRecorder::recordLocked(const RkEvent& event) {
  if (event.eventType == 701) RecordInitConfigParams(event);
}

void RkConfigParamsRecorder::RecordInitConfigParams(const RkEvent& event) {
  // The cast gives null both for an event without an object and for an object of another class;
  // the record then keeps its earlier contents.
  auto* object = dynamic_cast<RkConfigParamsObject*>(event.value.pObject.get());
  if (!object) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kFlowRecordersTag, "Config Object Empty!");
    return;
  }
  // Replaces the whole record, so fields still at their defaults in the new object overwrite
  // earlier values.
  m_params = object->params;
}

}  // namespace rk_event_center
