#include "hls/aes128_cbc_decryptor.h"

#include <tomcrypt.h>

#include <stdexcept>

namespace catalog::hls {
namespace {

constexpr size_t kBlock = 16;

// The table slot of AES. libtomcrypt registers a cipher once per cipher id,
// whatever its name, and SQLCipher looks AES up as "rijndael": registered as
// "aes" first, it would leave SQLCipher without its cipher, and registered
// by SQLCipher first, no slot would be named "aes".
int aes_index() {
  static const int index = register_cipher(&rijndael_desc);
  return index;
}

}  // namespace

struct Aes128CbcDecryptor::State {
  symmetric_CBC cbc;
};

Aes128CbcDecryptor::Aes128CbcDecryptor(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 16>& iv)
    : state_(new State) {
  int cipher = aes_index();
  if (cipher < 0 || cbc_start(cipher, iv.data(), key.data(), int(key.size()), 0, &state_->cbc) != CRYPT_OK) {
    delete state_;
    throw std::runtime_error("AES-128 decryption is not available");
  }
}

Aes128CbcDecryptor::~Aes128CbcDecryptor() {
  cbc_done(&state_->cbc);
  delete state_;
}

std::string Aes128CbcDecryptor::update(std::string_view cipher_text) {
  pending_.append(cipher_text);
  // Keep at least one whole block (the possible last one) back.
  size_t ready = pending_.size() <= kBlock ? 0 : ((pending_.size() - 1) / kBlock) * kBlock;
  std::string plain(ready, '\0');
  if (ready > 0) {
    cbc_decrypt(reinterpret_cast<const unsigned char*>(pending_.data()), reinterpret_cast<unsigned char*>(plain.data()),
                ready, &state_->cbc);
    pending_.erase(0, ready);
  }
  return plain;
}

bool Aes128CbcDecryptor::finish(std::string& plain_tail) {
  plain_tail.clear();
  if (pending_.size() != kBlock) return false;
  std::string block(kBlock, '\0');
  if (cbc_decrypt(reinterpret_cast<const unsigned char*>(pending_.data()), reinterpret_cast<unsigned char*>(block.data()),
                  kBlock, &state_->cbc) != CRYPT_OK) {
    return false;
  }
  pending_.clear();
  size_t pad = uint8_t(block.back());
  if (pad < 1 || pad > kBlock) return false;
  for (size_t i = kBlock - pad; i < kBlock; ++i) {
    if (uint8_t(block[i]) != pad) return false;
  }
  plain_tail = block.substr(0, kBlock - pad);
  return true;
}

}  // namespace catalog::hls
