/*
 * Seals short texts with AES-256-GCM and opens them again. Both directions fetch the process's
 * database key, derive a separate key from it with HMAC-SHA256 and pass through run_gcm, which
 * handles one message per call. Sealing writes nonce, ciphertext and tag into one buffer and turns
 * it into hexadecimal behind the prefix; opening splits the same layout and gives the text out
 * only if the tags match. Derived keys and the working copies of the text are overwritten before
 * they are released.
 */
#include "settings/sealed_value.h"

#include <sys/random.h>
#include <tomcrypt.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "crypto/database_key.h"

namespace catalog::settings {

namespace {

constexpr std::string_view kPrefix = "sealed:1:";
// Opening finds the parts of a stored value by these sizes, so changing one makes values already
// stored unreadable.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Names what the derived key is for, so it is never the databases' own key.
constexpr std::string_view kPurpose = "orvel settings secret v1";

using Key = std::array<unsigned char, 32>;

int aes_cipher() {
  // The static registers the cipher once, even with several threads arriving together. A failed
  // registration stays negative, which run_gcm checks.
  static const int index = register_cipher(&aes_desc);
  return index;
}

int sha256_hash() {
  static const int index = register_hash(&sha256_desc);
  return index;
}

// Accepts lower case only, the form to_hex writes; an upper-case digit makes the whole text
// invalid.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool from_hex(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0) return false;
  out.resize(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

std::string to_hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

void wipe(void* bytes, size_t size) {
  // Volatile writes keep the compiler from dropping the loop as a store to memory that is about to
  // be freed.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
  while (size--) *p++ = 0;
}

std::optional<Key> derived_key() {
  std::optional<std::string> hex = crypto::held_key_hex();
  if (!hex) return std::nullopt;
  std::vector<unsigned char> database_key;
  const bool read = from_hex(*hex, database_key);
  // Wiped before the first check that can return, so the hexadecimal copy goes on either path.
  crypto::wipe_text(*hex);
  if (!read || sha256_hash() < 0) return std::nullopt;
  Key key{};
  unsigned long size = key.size();
  const int result = hmac_memory(sha256_hash(), database_key.data(), database_key.size(),
                                 reinterpret_cast<const unsigned char*>(kPurpose.data()), kPurpose.size(), key.data(),
                                 &size);
  wipe(database_key.data(), database_key.size());
  if (result != CRYPT_OK || size != key.size()) return std::nullopt;
  return key;
}

bool fill_random(unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop;
    // any other error fails the sealing.
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// One pass of GCM: encrypting reads `plain` and writes `cipher`, decrypting
// the other way round; the tag is written to `tag` either way.
bool run_gcm(const Key& key, const unsigned char* nonce, unsigned char* plain, unsigned char* cipher, size_t size,
             unsigned char* tag, int direction) {
  if (aes_cipher() < 0) return false;
  gcm_state state;
  unsigned long tag_size = kTagSize;
  // The calls build on one another through the state and stop at the first failure. An empty text
  // skips gcm_process, as its vector may have a null data pointer; the tag is still made.
  const bool ok = gcm_init(&state, aes_cipher(), key.data(), key.size()) == CRYPT_OK &&
                  gcm_add_iv(&state, nonce, kNonceSize) == CRYPT_OK &&
                  (size == 0 || gcm_process(&state, plain, size, cipher, direction) == CRYPT_OK) &&
                  gcm_done(&state, tag, &tag_size) == CRYPT_OK && tag_size == kTagSize;
  wipe(&state, sizeof state);
  return ok;
}

}  // namespace

bool is_secret_setting(std::string_view key) { return key == "web_server_password" || key == "webServerPassword"; }

bool is_sealed_value(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

std::optional<std::string> seal_value(const std::string& plain) {
  std::optional<Key> key = derived_key();
  if (!key) return std::nullopt;
  // A 5-byte text gives 12 + 5 + 16 = 33 bytes, so the result is the 9-character prefix and 66
  // digits.
  std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
  std::vector<unsigned char> text(plain.begin(), plain.end());
  unsigned char* nonce = sealed.data();
  std::optional<std::string> result;
  // GCM must not see the same nonce twice under one key, so each call draws a new one; sealing the
  // same text again therefore gives a different result.
  if (fill_random(nonce, kNonceSize) && run_gcm(*key, nonce, text.data(), nonce + kNonceSize, text.size(),
                                                nonce + kNonceSize + text.size(), GCM_ENCRYPT)) {
    result = std::string(kPrefix) + to_hex(sealed.data(), sealed.size());
  }
  wipe(text.data(), text.size());
  wipe(key->data(), key->size());
  return result;
}

std::optional<std::string> open_sealed_value(std::string_view stored) {
  if (!is_sealed_value(stored)) return std::nullopt;
  std::vector<unsigned char> sealed;
  // At least 28 bytes are required, or the subtraction below would wrap around. Exactly 28 is a
  // sealed empty text.
  if (!from_hex(stored.substr(kPrefix.size()), sealed) || sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  std::optional<Key> key = derived_key();
  if (!key) return std::nullopt;
  const size_t size = sealed.size() - kNonceSize - kTagSize;
  std::vector<unsigned char> plain(size);
  std::array<unsigned char, kTagSize> tag{};
  std::vector<unsigned char> cipher(sealed.begin() + kNonceSize, sealed.begin() + kNonceSize + size);
  const bool ran = run_gcm(*key, sealed.data(), plain.data(), cipher.data(), size, tag.data(), GCM_DECRYPT);
  wipe(key->data(), key->size());
  unsigned char difference = 0;
  // Differences are gathered over all 16 bytes without an early exit, so the time taken does not
  // tell how many matched. Until this check passes, `plain` holds unverified bytes.
  for (size_t i = 0; i < kTagSize; ++i) difference |= tag[i] ^ sealed[kNonceSize + size + i];
  if (!ran || difference != 0) {
    wipe(plain.data(), plain.size());
    return std::nullopt;
  }
  std::string result(plain.begin(), plain.end());
  wipe(plain.data(), plain.size());
  return result;
}

}  // namespace catalog::settings
