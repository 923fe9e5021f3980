/*
 * Checks a holder step by step, so that field 0 is found among this thread's records before
 * anything reads it as a TypeInfo.
 */
#include "addons/scene/binding/Receiver.h"

namespace ky::internal {

BindingBase* receiverObject(v8::Local<v8::Object> holder, const TypeInfo& wanted) {
  if (holder.IsEmpty() || holder->InternalFieldCount() != 2) return nullptr;
  const void* field = holder->GetAlignedPointerFromInternalField(0);
  if (field == nullptr || !isTypeRecord(field)) return nullptr;
  if (!passesTypeCheck(*static_cast<const TypeInfo*>(field), wanted)) return nullptr;
  return static_cast<BindingBase*>(holder->GetAlignedPointerFromInternalField(1));
}

}  // namespace ky::internal
