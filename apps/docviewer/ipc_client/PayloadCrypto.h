// The encryption of request bodies and answers on the messenger's pipe: a
// key from PBKDF2-HMAC-SHA1 of the password (the build's salt, 1000 rounds,
// 32 bytes), AES-256-CBC with the build's fixed vector and PKCS#7 padding.
// The messenger fixes this format; with a fixed salt and vector and no
// integrity check it hides the bodies from a casual look, nothing more.
#pragma once

#include <string>

namespace docviewer {

// The cipher bytes (a multiple of 16); empty on failure. An empty password
// gives the text as it stands.
std::string EncryptString(const std::string& password, const std::string& text);
// The plain bytes; empty when the data does not decrypt (wrong length, bad
// padding, another password). An empty password gives the data as it stands.
std::string DecryptString(const std::string& password, const std::string& data);

// The same with a salt and vector of the caller's (tests).
std::string EncryptWith(const std::string& password, const std::string& text, const std::string& salt,
                        const std::string& iv);
std::string DecryptWith(const std::string& password, const std::string& data, const std::string& salt,
                        const std::string& iv);

}  // namespace docviewer
