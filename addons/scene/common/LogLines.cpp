/*
 * Writes each line with two logPrint calls, first the prefix through "%s", then the message. The
 * functions keep no state and return nothing, so after logging a caller still has to handle the
 * failure itself. Unsigned values are cast to int to match %d.
 */
#include "addons/scene/common/LogLines.h"

#include "addons/scene/common/Log.h"

namespace tarvo::engine {

void logNativeValueDealloc(uint32_t handler) {
  logPrint("%s", kLogInfoAcc);
  // A handler of 2^31 + 1 prints as -2147483647.
  logPrint("NativeValue %d dealloc\n", static_cast<int>(handler));
}

void logHandlerOverflow() {
  logPrint("%s", kLogWarnHandlerAllocator);
  // Without a line end, the next prefix follows directly, as in "Handler overflow[TARVO_WARN]".
  logPrint("Handler overflow");
}

void logCommandBufferOverflow() {
  logPrint("%s", kLogWarnMatrixFlow);
  logPrint("Command buffer overflow\n");
}

void logCommandBufferInvalid(uint32_t handler) {
  logPrint("%s", kLogWarnMatrixFlow);
  logPrint("Command buffer invalid, handler: %d\n", static_cast<int>(handler));
}

void logMemoryRangeMismatch() {
  logPrint("%s", kLogWarnMatrixFlow);
  logPrint("Memory Error (id, offset, len) not match");
}

void logCommandTypeInvalid(uint32_t type) {
  logPrint("%s", kLogFatalMatrixFlow);
  logPrint("Command type invalid, type: %d\n", static_cast<int>(type));
}

void logCycleBinding(uint32_t bind, uint32_t bone) {
  logPrint("%s", kLogWarnEngine);
  logPrint("Cycle Binding Detected, bind: %d to bone: %d\n", static_cast<int>(bind), static_cast<int>(bone));
}

void logWorldTransformExtractFailed() {
  logPrint("%s", kLogWarnEngine);
  // The space before the line end is part of the text, so an exact comparison must include it.
  logPrint("Entity3D world transform extract failed. \n");
}

void logClipHeaderError() {
  logPrint("%s", kLogFatalEngine);
  logPrint("animation clip header data error\n");
}

void logClipContentError() {
  logPrint("%s", kLogFatalEngine);
  logPrint("animation clip content data error\n");
}

void logWrongSampleType() {
  logPrint("%s", kLogFatalEngine);
  logPrint("wrong sample type\n");
}

void logClipModelNotFound() {
  logPrint("%s", kLogFatalEngine);
  logPrint("AnimationClipModel not found\n");
}

void logBoneInverseDataError() {
  logPrint("%s", kLogFatalEngine);
  logPrint("bone inverse data error\n");
}

void logBoneInverseModelNotFound() {
  logPrint("%s", kLogFatalEngine);
  logPrint("bone inverse model not found\n");
}

// Takes no handler, so the line cannot tell which lookup failed.
void logEntityNotFound() {
  logPrint("%s", kLogFatalEngine);
  logPrint("entity not found\n");
}

}  // namespace tarvo::engine
