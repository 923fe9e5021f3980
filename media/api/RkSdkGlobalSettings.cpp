/*
 * Holds the settings in a function-local static, which C++ constructs once even under concurrent
 * first calls.
 */
#include "media/api/RkSdkGlobalSettings.h"

RkSdkGlobalSettings& RkSdkGlobalSettings::Get() {
  static RkSdkGlobalSettings settings;
  return settings;
}
