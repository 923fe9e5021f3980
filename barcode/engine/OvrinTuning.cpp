/*
 * Builds the tuning record by laying values from the global ini over the struct's defaults. Each
 * field's default is also passed as the fallback, so a missing key changes nothing, and fields not
 * read here keep their defaults.
 */
#include "barcode/engine/OvrinTuning.h"

#include <INIReader.h>

#include <climits>
#include <cmath>

#include "barcode/engine/GlobalIniReader.h"

namespace {

// A value no int can hold reads as missing.
int32_t tuningInt(const INIReader& ini, const char* section, const char* key, int32_t fallback) {
    // The reader returns a long, which is wider than an int on some platforms; checking the range
    // before the cast prevents a silently truncated limit.
    const long value = ini.GetInteger(section, key, fallback);
    return value < INT_MIN || value > INT_MAX ? fallback : static_cast<int32_t>(value);
}

float tuningReal(const INIReader& ini, const char* section, const char* key, float fallback) {
    const double value = ini.GetReal(section, key, fallback);
    // NaN would make every later threshold comparison false, so non-finite values give way to the
    // fallback.
    return std::isfinite(value) ? static_cast<float>(value) : fallback;
}

}  // namespace

OvrinTuning OvrinTuning::fromGlobalIni() {
    const INIReader& ini = GlobalIniReader();
    OvrinTuning tuning;
    tuning.upsample = ini.GetBoolean("PROCESS_SWITCH", "UPSAMPLE", tuning.upsample);
    tuning.downsample = ini.GetBoolean("PROCESS_SWITCH", "DOWNSAMPLE", tuning.downsample);
    tuning.squareLimit = tuningInt(ini, "UPSAMPLE", "SQ_TH", tuning.squareLimit);
    tuning.otherLimit = tuningInt(ini, "UPSAMPLE", "RT_TH", tuning.otherLimit);
    tuning.superResolutionLimit = tuningInt(ini, "UPSAMPLE", "SR_TH", tuning.superResolutionLimit);
    tuning.probabilityThreshold = tuningReal(ini, "OVRIN_AI_MODEL", "PROB_TH", tuning.probabilityThreshold);
    tuning.minInputSize = tuningInt(ini, "OVRIN_AI_MODEL", "MIN_INPUT_SIZE", tuning.minInputSize);
    return tuning;
}
