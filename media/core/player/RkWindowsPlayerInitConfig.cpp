/*
 * Translates a host's public key ids into core keys and passes every set, add and get on to one
 * core configuration under the translated key. A write goes through setMapped, which looks the key
 * up, runs the core setter and, on success, appends the public id to the list for that kind of
 * value. A read does the same lookup but touches no list, and falls back to false, zero or an
 * empty string when the key has no mapping. The lists therefore hold public ids, which can be
 * passed straight back to the matching getter.
 */
#include "media/core/player/RkWindowsPlayerInitConfig.h"

#include <map>

#include "media/core/player/RkPlayerInitConfigKeys.h"

namespace {

// Public ids that address the core key of the same number, as ranges.
constexpr struct {
  // Both ends are inclusive, so {127, 127} is the single key 127, and {400, 409} followed by {411,
  // 414} leaves out 410.
  int32_t first;
  int32_t last;
} kSameNumberPublicKeys[] = {{100, 125}, {127, 127}, {200, 216}, {300, 303}, {310, 313},
                             {400, 409}, {411, 414}, {417, 417}, {444, 444}, {450, 450}};

// Built on first use and never destroyed, so that a configuration that a
// static object destroys at exit still translates. Public 415 addresses
// audioDeviceGuid; core 415 and the keys outside the ranges (80, 126, 128,
// 217, 218, 410, 416, ...) are out of a host's reach.
const std::map<int32_t, int32_t>& publicToCoreKeys() {
  // The language runs this initialiser once even if several threads arrive together, and nothing
  // changes the map afterwards, so lookups take no lock.
  static const std::map<int32_t, int32_t>* table = [] {
    auto* t = new std::map<int32_t, int32_t>();
    for (const auto& range : kSameNumberPublicKeys) {
      for (int32_t key = range.first; key <= range.last; ++key) t->emplace(key, key);
    }
    // emplace keeps an entry that already exists. This one takes effect because no range covers
    // 415; a range widened to 411..417 would map 415 to itself first and turn this line into a
    // no-op.
    t->emplace(415, rk_init_config::audioDeviceGuid);
    return t;
  }();
  return *table;
}

// Runs a setter on the core key that `publicKey` addresses and records the
// public key when it succeeded. Unmapped keys fail quietly.
template <class Set>
bool setMapped(int32_t publicKey, std::vector<int32_t>& keys, Set set) {
  const int32_t coreKey = RkWindowsPlayerInitConfig::coreKeyOf(publicKey);
  // The zero test comes first so that the core setter never runs with the "no key" value. Either
  // failure leaves the list as it was.
  if (coreKey == 0 || !set(coreKey)) return false;
  // One entry is added per successful call, in call order: setting 405 twice lists 405 twice. For
  // 415 the list holds 415, not the core key that received the value.
  keys.push_back(publicKey);
  return true;
}

}  // namespace

int32_t RkWindowsPlayerInitConfig::coreKeyOf(int32_t publicKey) {
  const auto& table = publicToCoreKeys();
  const auto it = table.find(publicKey);
  // Zero can mean "no match" because no range contains public key 0.
  return it == table.end() ? 0 : it->second;
}

// Values and lists are reset together; otherwise the lists would still name keys whose values are
// back at their defaults.
void RkWindowsPlayerInitConfig::clear() {
  m_initConfig.resetToDefaults();
  m_queueIntKeys.clear();
  m_queueStringKeys.clear();
  m_intKeys.clear();
  m_longKeys.clear();
  m_boolKeys.clear();
  m_floatKeys.clear();
  m_stringKeys.clear();
}

void RkWindowsPlayerInitConfig::dump() { m_initConfig.dump(); }

bool RkWindowsPlayerInitConfig::addQueueInt(int32_t key, int32_t value) {
  return setMapped(key, m_queueIntKeys, [&](int32_t core) { return m_initConfig.addQueueInt(core, value); });
}

bool RkWindowsPlayerInitConfig::getQueueInt(int32_t key, std::vector<int32_t>& out) {
  const int32_t core = coreKeyOf(key);
  // For an unmapped key the core is not asked, so `out` stays as the caller passed it.
  return core != 0 && m_initConfig.getQueueInt(core, out);
}

std::vector<int32_t> RkWindowsPlayerInitConfig::getAllQueueInt() { return m_queueIntKeys; }

bool RkWindowsPlayerInitConfig::addQueueString(int32_t key, const std::string& value) {
  return setMapped(key, m_queueStringKeys, [&](int32_t core) { return m_initConfig.addQueueString(core, value); });
}

bool RkWindowsPlayerInitConfig::getQueueString(int32_t key, std::vector<std::string>& out) {
  const int32_t core = coreKeyOf(key);
  return core != 0 && m_initConfig.getQueueString(core, out);
}

std::vector<int32_t> RkWindowsPlayerInitConfig::getAllQueueString() { return m_queueStringKeys; }

bool RkWindowsPlayerInitConfig::setInt(int32_t key, int32_t value) {
  return setMapped(key, m_intKeys, [&](int32_t core) { return m_initConfig.setInt(core, value); });
}

int32_t RkWindowsPlayerInitConfig::getInt(int32_t key) {
  const int32_t core = coreKeyOf(key);
  // A result of 0 is ambiguous: it is the answer for an unmapped key such as 410 and also for a
  // mapped key that holds 0.
  return core == 0 ? 0 : m_initConfig.getInt(core);
}

std::vector<int32_t> RkWindowsPlayerInitConfig::getAllInt() { return m_intKeys; }

bool RkWindowsPlayerInitConfig::setLong(int32_t key, int64_t value) {
  return setMapped(key, m_longKeys, [&](int32_t core) { return m_initConfig.setLong(core, value); });
}

int64_t RkWindowsPlayerInitConfig::getLong(int32_t key) {
  const int32_t core = coreKeyOf(key);
  return core == 0 ? 0 : m_initConfig.getLong(core);
}

std::vector<int32_t> RkWindowsPlayerInitConfig::getAllLong() { return m_longKeys; }

bool RkWindowsPlayerInitConfig::setBool(int32_t key, bool value) {
  return setMapped(key, m_boolKeys, [&](int32_t core) { return m_initConfig.setBool(core, value); });
}

bool RkWindowsPlayerInitConfig::getBool(int32_t key) {
  const int32_t core = coreKeyOf(key);
  return core != 0 && m_initConfig.getBool(core);
}

std::vector<int32_t> RkWindowsPlayerInitConfig::getAllBool() { return m_boolKeys; }

bool RkWindowsPlayerInitConfig::setFloat(int32_t key, float value) {
  return setMapped(key, m_floatKeys, [&](int32_t core) { return m_initConfig.setFloat(core, value); });
}

float RkWindowsPlayerInitConfig::getFloat(int32_t key) {
  const int32_t core = coreKeyOf(key);
  return core == 0 ? 0.0f : m_initConfig.getFloat(core);
}

std::vector<int32_t> RkWindowsPlayerInitConfig::getAllFloat() { return m_floatKeys; }

bool RkWindowsPlayerInitConfig::setString(int32_t key, const std::string& value) {
  return setMapped(key, m_stringKeys, [&](int32_t core) { return m_initConfig.setString(core, value); });
}

std::string RkWindowsPlayerInitConfig::getString(int32_t key) {
  const int32_t core = coreKeyOf(key);
  return core == 0 ? std::string() : m_initConfig.getString(core);
}

std::vector<int32_t> RkWindowsPlayerInitConfig::getAllString() { return m_stringKeys; }
