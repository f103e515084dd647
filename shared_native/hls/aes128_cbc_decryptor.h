#pragma once
// Streaming AES-128-CBC decryption with PKCS#7 padding, as HLS segments are
// encrypted (METHOD=AES-128). Input may arrive in pieces of any size; the
// last whole block is held back until finish() so its padding can be removed.
// One object per segment; not thread-safe.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace catalog::hls {

class Aes128CbcDecryptor {
 public:
  // Throws std::runtime_error when the cipher cannot be set up.
  Aes128CbcDecryptor(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 16>& iv);
  ~Aes128CbcDecryptor();
  Aes128CbcDecryptor(const Aes128CbcDecryptor&) = delete;
  Aes128CbcDecryptor& operator=(const Aes128CbcDecryptor&) = delete;

  // Plain text of the blocks that are complete and certainly not the last.
  std::string update(std::string_view cipher_text);
  // The last block without its padding; false when the input was not a whole
  // number of blocks or the padding is invalid (wrong key or damaged data).
  bool finish(std::string& plain_tail);

 private:
  struct State;
  State* state_;
  std::string pending_;
};

}  // namespace catalog::hls
