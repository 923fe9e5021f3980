/*
 * Derives a key from a password and salt and runs whole strings through AES-256-CBC in either
 * direction. EncryptString and DecryptString add the configured salt and vector and go through
 * EncryptWith and DecryptWith, which deal with the empty password and hand the rest to crypt.
 * crypt takes its key from deriveKey, which keeps the last one in a cache shared by all threads. A
 * failure at any step comes out as an empty string.
 */
#include "apps/docviewer/ipc_client/PayloadCrypto.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "apps/docviewer/ipc_client/IpcSettings.h"

namespace docviewer {

namespace {

constexpr int kIterations = 1000;
constexpr size_t kKeySize = 32;
constexpr size_t kBlockSize = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The key of the last password and salt: every message of a channel uses
// the same one, and a thousand rounds per message would cost more than the
// message itself.
struct KeyCache {
  std::mutex mutex;
  std::string password;
  std::string salt;
  unsigned char key[kKeySize] = {};
  bool valid = false;
};

bool deriveKey(const std::string& password, const std::string& salt, unsigned char (&key)[kKeySize]) {
  static KeyCache cache;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.valid && cache.password == password && cache.salt == salt) {
      std::memcpy(key, cache.key, kKeySize);
      return true;
    }
  }
  // Derived without the lock so that other threads can use the cache meanwhile; two that miss at
  // once both derive, and the key stored last stays cached.
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                             kIterations, static_cast<int>(kKeySize), key) != 1)
    return false;
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.password = password;
  cache.salt = salt;
  std::memcpy(cache.key, key, kKeySize);
  cache.valid = true;
  return true;
}

// Runs the whole input through the cipher; false on any failure.
bool crypt(bool encrypt, const std::string& password, const std::string& input, const std::string& salt,
           const std::string& iv, std::string& output) {
  // The cipher gets the vector as a bare pointer and reads 16 bytes from it, so its length is
  // checked here. The size limit keeps the casts to int and the padded length in range.
  if (iv.size() != kBlockSize || input.size() > INT_MAX - 2 * kBlockSize) return false;
  unsigned char key[kKeySize];
  if (!deriveKey(password, salt, key)) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  if (!context) return false;
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key,
                        reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) != 1)
    return false;
  // The extra block makes room for the padding: 20 bytes of text get a 36-byte buffer, Update
  // fills 16, Final another 16, and the string is cut to 32.
  output.assign(input.size() + kBlockSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  int written = 0;
  if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1)
    return false;
  int last = 0;
  if (EVP_CipherFinal_ex(context.get(), out + written, &last) != 1) return false;
  output.resize(static_cast<size_t>(written + last));
  return true;
}

}  // namespace

std::string EncryptWith(const std::string& password, const std::string& text, const std::string& salt,
                        const std::string& iv) {
  if (password.empty()) return text;
  std::string out;
  // With a password, empty can only mean failure, since padding turns even an empty text into 16
  // bytes.
  return crypt(true, password, text, salt, iv, out) ? out : std::string();
}

std::string DecryptWith(const std::string& password, const std::string& data, const std::string& salt,
                        const std::string& iv) {
  if (password.empty()) return data;
  if (data.empty() || data.size() % kBlockSize != 0) return std::string();
  std::string out;
  // Here an empty result can also be a text that was empty before encryption; the caller cannot
  // tell the two apart.
  return crypt(false, password, data, salt, iv, out) ? out : std::string();
}

std::string EncryptString(const std::string& password, const std::string& text) {
  return EncryptWith(password, text, ipcSalt(), ipcInitVector());
}

std::string DecryptString(const std::string& password, const std::string& data) {
  return DecryptWith(password, data, ipcSalt(), ipcInitVector());
}

}  // namespace docviewer
