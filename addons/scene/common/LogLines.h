// Every line the add-on logs, one function each, so that the text of a line
// lives in one place. A FATAL line is only a line: the caller ends its own
// operation in order and the process goes on. Numbers are printed with %d, as
// the lines have always shown them (a handler of 2^31 or more shows negative).
// Two messages carry no line end and run on into the next line of output:
// the handler overflow and the memory range mismatch.
#pragma once

#include <cstdint>

namespace tarvo::engine {

// [TARVO_INFO][ACC]: a native value record went away.
void logNativeValueDealloc(uint32_t handler);
// [TARVO_WARN][HandlerAllocator]: every handler index is in use.
void logHandlerOverflow();
// [TARVO_WARN][MatrixFlow]: a command reads past its buffer.
void logCommandBufferOverflow();
// [TARVO_WARN][MatrixFlow]: a command names no usable buffer.
void logCommandBufferInvalid(uint32_t handler);
// [TARVO_WARN][MatrixFlow]: a command's (id, offset, len) does not fit its block.
void logMemoryRangeMismatch();
// [TARVO_FATAL][MatrixFlow]: an unknown command code.
void logCommandTypeInvalid(uint32_t type);
// [TARVO_WARN][Engine]: binding an entity to a bone would close a cycle.
void logCycleBinding(uint32_t bind, uint32_t bone);
// [TARVO_WARN][Engine]: a 3D entity's world transform could not be taken apart.
void logWorldTransformExtractFailed();
// [TARVO_FATAL][Engine]: an animation clip's header or content is unusable.
void logClipHeaderError();
void logClipContentError();
// [TARVO_FATAL][Engine]: an animation clip names an unknown sample type.
void logWrongSampleType();
// [TARVO_FATAL][Engine]: a handler names no animation clip model.
void logClipModelNotFound();
// [TARVO_FATAL][Engine]: bone inverse data is unusable or missing.
void logBoneInverseDataError();
void logBoneInverseModelNotFound();
// [TARVO_FATAL][Engine]: a handler names no entity.
void logEntityNotFound();

}  // namespace tarvo::engine
