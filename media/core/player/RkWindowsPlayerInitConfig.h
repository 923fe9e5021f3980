// The configuration object that CreateInitConfig hands to hosts: one
// RkPlayerInitConfig with every default, a fixed translation of public key
// ids into core keys, and for each settable kind the list of public keys that
// were set successfully, so that a remote proxy can copy the configuration
// key by key.
#pragma once

#include "media/core/player/IRkWindowsPlayerInitConfig.h"
#include "media/core/player/RkPlayerInitConfig.h"

class RkWindowsPlayerInitConfig : public IRkWindowsPlayerInitConfig {
 public:
  RkWindowsPlayerInitConfig() = default;
  ~RkWindowsPlayerInitConfig() override = default;
  RkWindowsPlayerInitConfig(const RkWindowsPlayerInitConfig&) = delete;
  RkWindowsPlayerInitConfig& operator=(const RkWindowsPlayerInitConfig&) = delete;

  // The core key a public key addresses, or 0 when it addresses none.
  static int32_t coreKeyOf(int32_t publicKey);

  void clear() override;
  void dump() override;
  bool addQueueInt(int32_t key, int32_t value) override;
  bool getQueueInt(int32_t key, std::vector<int32_t>& out) override;
  std::vector<int32_t> getAllQueueInt() override;
  bool addQueueString(int32_t key, const std::string& value) override;
  bool getQueueString(int32_t key, std::vector<std::string>& out) override;
  std::vector<int32_t> getAllQueueString() override;
  bool setInt(int32_t key, int32_t value) override;
  int32_t getInt(int32_t key) override;
  std::vector<int32_t> getAllInt() override;
  bool setLong(int32_t key, int64_t value) override;
  int64_t getLong(int32_t key) override;
  std::vector<int32_t> getAllLong() override;
  bool setBool(int32_t key, bool value) override;
  bool getBool(int32_t key) override;
  std::vector<int32_t> getAllBool() override;
  bool setFloat(int32_t key, float value) override;
  float getFloat(int32_t key) override;
  std::vector<int32_t> getAllFloat() override;
  bool setString(int32_t key, const std::string& value) override;
  std::string getString(int32_t key) override;
  std::vector<int32_t> getAllString() override;

  // The core configuration that the player facade hands to the core player.
  RkPlayerInitConfig& initConfig() { return m_initConfig; }
  const RkPlayerInitConfig& initConfig() const { return m_initConfig; }

 private:
  RkPlayerInitConfig m_initConfig;
  std::vector<int32_t> m_queueIntKeys;
  std::vector<int32_t> m_queueStringKeys;
  std::vector<int32_t> m_intKeys;
  std::vector<int32_t> m_longKeys;
  std::vector<int32_t> m_boolKeys;
  std::vector<int32_t> m_floatKeys;
  std::vector<int32_t> m_stringKeys;
};
