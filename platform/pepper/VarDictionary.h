// A JavaScript object with string keys, held by the plug-in.
#pragma once

#include <string>

#include "platform/pepper/Var.h"

namespace pp {

class VarDictionary : public Var {
 public:
  // A new empty dictionary (undefined without the runtime's dictionaries).
  VarDictionary();
  // Shares `var` when it is a dictionary; otherwise a new empty one.
  explicit VarDictionary(const Var& var);
  VarDictionary(const VarDictionary& other) = default;
  VarDictionary& operator=(const VarDictionary& other) = default;
  ~VarDictionary() override = default;

  // The value under `key`, undefined when absent.
  Var Get(const Var& key) const;
  // False when the runtime refused (the key not a string).
  bool Set(const Var& key, const Var& value);
  bool HasKey(const Var& key) const;
  void Delete(const Var& key);
};

}  // namespace pp
