/*
 * Turns a client key into the handshake answer and wraps outgoing text in frames, as functions
 * over strings that touch no socket. The key goes through SHA-1 and base64 into the 101 response;
 * framing is independent of that. The one piece of lasting state is the hash registration, made
 * once per process.
 */
#include "server/websocket.h"

#include <tomcrypt.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "frame/text_util.h"

namespace vp {

namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Three bytes form 24 bits, read as four 6-bit indexes. Absent bytes count as zero and become '=':
// a 20-byte digest leaves two over, giving 6 * 4 + 4 characters, the last one '='.
std::string base64(const unsigned char* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t chunk = uint32_t(data[i]) << 16;
    if (i + 1 < size) chunk |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < size) chunk |= data[i + 2];
    out.push_back(kAlphabet[(chunk >> 18) & 63]);
    out.push_back(kAlphabet[(chunk >> 12) & 63]);
    out.push_back(i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kAlphabet[chunk & 63] : '=');
  }
  return out;
}

int sha1_index() {
  static std::once_flag once;
  // LibTomCrypt finds a hash by name only once it is registered; call_once keeps concurrent
  // handshakes from racing here.
  std::call_once(once, [] { register_hash(&sha1_desc); });
  return find_hash("sha1");
}

}  // namespace

bool is_websocket_upgrade(const HttpRequest& request) {
  auto upgrade = request.headers.find("upgrade");
  if (upgrade == request.headers.end() || !request.headers.count("sec-websocket-key")) return false;
  std::string value = upgrade->second;
  std::transform(value.begin(), value.end(), value.begin(), catalog::util::ascii_lower);
  return value == "websocket";
}

std::string websocket_accept_key(std::string_view key) {
  std::string input = std::string(key) + std::string(kGuid);
  unsigned char digest[20];
  // Passed in as the buffer's capacity, and set by hash_memory to the length written.
  unsigned long digest_size = sizeof digest;
  int index = sha1_index();
  if (index < 0 || hash_memory(index, reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest,
                               &digest_size) != CRYPT_OK) {
    throw std::runtime_error("SHA-1 unavailable");
  }
  return base64(digest, digest_size);
}

std::string websocket_handshake_response(std::string_view key) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         websocket_accept_key(key) + "\r\n\r\n";
}

std::string encode_text_frame(std::string_view text) {
  std::string frame;
  frame.reserve(text.size() + 10);
  frame.push_back(char(0x81));
  uint64_t size = text.size();
  // The shortest length form is used, big-endian: 125 fits the second byte, 126 becomes 126, 0,
  // 126, and 65536 takes 127 plus eight bytes.
  if (size < 126) {
    frame.push_back(char(size));
  } else if (size <= 0xFFFF) {
    frame.push_back(char(126));
    frame.push_back(char(size >> 8));
    frame.push_back(char(size & 0xFF));
  } else {
    frame.push_back(char(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(char((size >> shift) & 0xFF));
  }
  frame.append(text);
  return frame;
}

}  // namespace vp
