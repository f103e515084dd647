#pragma once
// Settings values that must not lie in the settings file in clear (the web
// console's passcode): sealed with AES-256-GCM under a key derived from the
// process's database key (crypto/database_key.h), the key the encrypted
// databases use. A sealed text is "sealed:1:" and the hexadecimal digits of
// a random 12-byte nonce, the ciphertext and the 16-byte tag.
//
// Without a database key nothing can be sealed or opened. Stateless; any
// thread.

#include <optional>
#include <string>
#include <string_view>

namespace catalog::settings {

// The keys whose values are kept sealed.
bool is_secret_setting(std::string_view key);
bool is_sealed_value(std::string_view stored);
// Nothing when no database key is held.
std::optional<std::string> seal_value(const std::string& plain);
// Nothing when no database key is held, or the text is not a sealed value
// of the held key (another key, changed bytes).
std::optional<std::string> open_sealed_value(std::string_view stored);

}  // namespace catalog::settings
