// The standard method codec's decoders: malformed bytes fail with a reason,
// and what decodes encodes back to bytes that decode to the same bytes
// again (compared as bytes, so a NaN counts as itself).
#include <span>
#include <string>

#include "codec/standard_codec.h"
#include "fuzz_target.h"

FUZZ_TARGET(method_codec) {
  using namespace toolkit::codec;
  const std::span<const uint8_t> bytes(data, size);
  std::string error;
  if (auto value = decode_message(bytes, &error)) {
    const std::vector<uint8_t> once = encode_message(*value);
    auto round = decode_message(once);
    FUZZ_CHECK(round.has_value());
    FUZZ_CHECK(encode_message(*round) == once);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  error.clear();
  if (auto call = decode_method_call(bytes, &error)) {
    const std::vector<uint8_t> once = encode_method_call(*call);
    auto round = decode_method_call(once);
    FUZZ_CHECK(round.has_value());
    FUZZ_CHECK(encode_method_call(*round) == once);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  (void)decode_envelope(bytes);
}
