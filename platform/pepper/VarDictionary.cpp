/*
 * Wraps the runtime's dictionary calls around the reference that the Var base holds. Each method
 * first checks for the table and that the value is still a dictionary, because Detach or a failed
 * creation leaves it undefined; reads then give undefined or false and writes do nothing.
 */
#include "platform/pepper/VarDictionary.h"

#include "platform/pepper/BrowserInterface.h"
#include "platform/pepper/c/PepperBrowser.h"

namespace pp {

namespace {

const PPB_VarDictionary_1_0* dictionaries() {
  return browserInterface<PPB_VarDictionary_1_0>(PPB_VAR_DICTIONARY_INTERFACE_1_0);
}

PP_Var newDictionary() {
  if (const auto* table = dictionaries()) return table->Create();
  PP_Var var{};
  var.type = PP_VARTYPE_UNDEFINED;
  return var;
}

}  // namespace

VarDictionary::VarDictionary() : Var(PassRef(), newDictionary()) {}

VarDictionary::VarDictionary(const Var& var) : Var(var.is_dictionary() ? var : Var(PassRef(), newDictionary())) {}

Var VarDictionary::Get(const Var& key) const {
  const auto* table = dictionaries();
  if (!table || !is_dictionary()) return Var();
  // The runtime's Get returns a reference already counted for the caller, so PassRef adopts it;
  // adding another would leak the value.
  return Var(PassRef(), table->Get(var_, key.pp_var()));
}

bool VarDictionary::Set(const Var& key, const Var& value) {
  const auto* table = dictionaries();
  return table && is_dictionary() && table->Set(var_, key.pp_var(), value.pp_var()) != PP_FALSE;
}

bool VarDictionary::HasKey(const Var& key) const {
  const auto* table = dictionaries();
  return table && is_dictionary() && table->HasKey(var_, key.pp_var()) != PP_FALSE;
}

void VarDictionary::Delete(const Var& key) {
  if (const auto* table = dictionaries(); table && is_dictionary()) table->Delete(var_, key.pp_var());
}

}  // namespace pp
