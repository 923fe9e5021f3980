/*
 * Fetches single numbers through an INIReader and fits them to the type the caller stores, handing
 * back the caller's fallback when an int could not hold the value.
 */
#include "barcode/symbologies/vqcode/GlobalIni.h"

#include <INIReader.h>

#include <climits>
#include <cmath>

namespace bcode {
namespace vqcode {

int iniInt(const INIReader& ini, const char* section, const char* key, int fallback) {
    const long value = ini.GetInteger(section, key, fallback);
    return (value < INT_MIN || value > INT_MAX) ? fallback : static_cast<int>(value);
}

double iniReal(const INIReader& ini, const char* section, const char* key, double fallback) {
    return ini.GetReal(section, key, fallback);
}

int iniRealToInt(const INIReader& ini, const char* section, const char* key, int fallback) {
    const double value = ini.GetReal(section, key, fallback);
    // Tested before the cast, which is undefined outside int's range. 2147483647.5 still passes,
    // since truncation brings it to 2147483647.
    if (!std::isfinite(value) || value <= static_cast<double>(INT_MIN) - 1.0 ||
        value >= static_cast<double>(INT_MAX) + 1.0) {
        return fallback;
    }
    return static_cast<int>(value);
}

}  // namespace vqcode
}  // namespace bcode
