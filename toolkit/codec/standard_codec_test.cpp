/*
 * Checks the codec against fixed byte sequences as well as by round trips, so a change to the wire
 * form shows up even when encoder and decoder change together. The golden table drives encoding
 * and decoding from the same rows; further tests cover method calls, envelopes, alignment and a
 * large payload. The last test feeds shortened, extended and forged input and expects a failure
 * result.
 */
#include "codec/standard_codec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace toolkit::codec {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

struct Golden {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

TEST(StandardCodec, GoldenVectorsEncodeAndDecodeBothWays) {
  // The lengths sit on both sides of each switch in the size form: 253 is the last one-byte size,
  // 254 the first uint16, 65535 the last uint16 and 65536 the first uint32.
  const std::string s253(253, 'a'), s254(254, 'b'), s65535(65535, 'c'), s65536(65536, 'd');
  // Zero runs in the rows are often padding. The empty float64 list still pads its two header
  // bytes to 8, and in the nesting row the real's type byte is at offset 12, so three zeros bring
  // its payload from 13 to 16.
  const std::vector<Golden> table = {
      {"null", EncodableValue(), {0x00}},
      {"true", true, {0x01}},
      {"false", false, {0x02}},
      {"int32", int32_t{-2}, {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {"int64", int64_t{0x0102030405060708}, {0x04, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"real aligned to 8", 1.0, {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"text", "play", {0x07, 0x04, 0x70, 0x6c, 0x61, 0x79}},
      {"non-ASCII text", "é€", {0x07, 0x05, 0xc3, 0xa9, 0xe2, 0x82, 0xac}},
      {"bytes", Bytes{0xaa, 0xbb}, {0x08, 0x02, 0xaa, 0xbb}},
      {"int32 list", std::vector<int32_t>{1}, {0x09, 0x01, 0, 0, 0x01, 0, 0, 0}},
      {"int64 list", std::vector<int64_t>{2}, {0x0a, 0x01, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}},
      {"float64 list", std::vector<double>{}, {0x0b, 0x00, 0, 0, 0, 0, 0, 0}},
      {"float32 list", std::vector<float>{1.0f}, {0x0e, 0x01, 0, 0, 0x00, 0x00, 0x80, 0x3f}},
      {"list", EncodableList{int32_t{1}, EncodableValue()}, {0x0c, 0x02, 0x03, 0x01, 0, 0, 0, 0x00}},
      {"map keeps insertion order", EncodableMap{{"b", true}, {"a", false}},
       {0x0d, 0x02, 0x07, 0x01, 'b', 0x01, 0x07, 0x01, 'a', 0x02}},
      {"nesting", EncodableMap{{"l", EncodableList{EncodableMap{{"x", 1.5}}}}},
       concat({{0x0d, 0x01, 0x07, 0x01, 'l', 0x0c, 0x01, 0x0d, 0x01, 0x07, 0x01, 'x', 0x06},
               repeat(0, 3),
               {0, 0, 0, 0, 0, 0, 0xf8, 0x3f}})},
      {"size 253 in one byte", s253, concat({{0x07, 0xfd}, repeat('a', 253)})},
      {"size 254 as 0xFE + uint16", s254, concat({{0x07, 0xfe, 0xfe, 0x00}, repeat('b', 254)})},
      {"size 65535 as 0xFE + uint16", s65535, concat({{0x07, 0xfe, 0xff, 0xff}, repeat('c', 65535)})},
      {"size 65536 as 0xFF + uint32", s65536, concat({{0x07, 0xff, 0x00, 0x00, 0x01, 0x00}, repeat('d', 65536)})},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(encode_message(row.value), row.bytes);
    std::string error;
    auto decoded = decode_message(row.bytes, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, row.value) << describe(*decoded);
  }
}

TEST(StandardCodec, ReadsIntegersBeyondSixtyFourBitsAsTheirText) {
  // 05 is the type byte for large integers and 03 the text size. The result is a plain string
  // value, so nothing tells it from an ordinary text after decoding.
  auto decoded = decode_message(Bytes{0x05, 0x03, '1', 'e', '9'});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, EncodableValue("1e9"));
}

TEST(StandardCodec, MethodCallsAndEnvelopes) {
  EXPECT_EQ(encode_method_call({"play", {}}), (Bytes{0x07, 0x04, 0x70, 0x6c, 0x61, 0x79, 0x00}));
  // The real argument is aligned from the start of the call, not of the value.
  Bytes seek = encode_method_call({"ab", 2.0});
  EXPECT_EQ(seek, (Bytes{0x07, 0x02, 'a', 'b', 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}));
  auto call = decode_method_call(seek);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "ab");
  EXPECT_EQ(call->arguments, EncodableValue(2.0));

  EXPECT_EQ(encode_success_envelope(true), (Bytes{0x00, 0x01}));
  auto success = decode_envelope(Bytes{0x00, 0x01});
  ASSERT_TRUE(success);
  EXPECT_EQ(success->kind, MethodReply::Kind::success);
  EXPECT_EQ(success->value, EncodableValue(true));

  Bytes error = encode_error_envelope({"NO_MASTER", "Master window not found", false});
  EXPECT_EQ(error, concat({{0x01, 0x07, 0x09}, Bytes{'N', 'O', '_', 'M', 'A', 'S', 'T', 'E', 'R'}, {0x07, 23},
                           Bytes(std::begin("Master window not found"), std::end("Master window not found") - 1),
                           {0x02}}));
  auto decoded_error = decode_envelope(error);
  ASSERT_TRUE(decoded_error);
  EXPECT_EQ(decoded_error->kind, MethodReply::Kind::error);
  EXPECT_EQ(decoded_error->error.code, "NO_MASTER");
  EXPECT_EQ(decoded_error->error.message, "Master window not found");
  EXPECT_EQ(decoded_error->error.details, EncodableValue(false));

  auto empty = decode_envelope(Bytes{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind, MethodReply::Kind::not_implemented);
}

// Growing the text by one byte per round moves the real's type byte from offset 4 to 11, which
// covers each remainder modulo 8 once.
TEST(StandardCodec, PaddingAtEveryOffsetModuloEight) {
  for (size_t prefix = 0; prefix < 8; ++prefix) {
    SCOPED_TRACE(prefix);
    EncodableValue value = EncodableList{std::string(prefix, 'x'), 1.5, std::vector<int32_t>{7},
                                         std::vector<double>{2.5}};
    Bytes bytes = encode_message(value);
    // list, count, text type, text size, text bytes, then the real's type byte.
    size_t real_type = 4 + prefix;
    ASSERT_EQ(bytes[real_type], 0x06);
    // Rounds the offset after the type byte up to a multiple of 8. Prefix 0 goes from 5 to 8 with
    // three padding bytes, prefix 3 is already at 8 and needs none, and prefix 4 goes from 9 to 16
    // with seven, the most possible.
    size_t real_start = (real_type + 1 + 7) / 8 * 8;
    for (size_t i = real_type + 1; i < real_start; ++i) EXPECT_EQ(bytes[i], 0) << "padding byte " << i;
    double real;
    std::memcpy(&real, bytes.data() + real_start, 8);
    EXPECT_EQ(real, 1.5);
    auto decoded = decode_message(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, value);
  }
}

TEST(StandardCodec, LargeValueOverOneMebibyteRoundTrips) {
  Bytes chunk(1048577);
  // 31 is odd, so the pattern runs through all 256 byte values before it repeats, and a shifted or
  // dropped byte shows in the comparison.
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 31);
  EncodableValue value = EncodableMap{{"chunkType", "providers"}, {"chunkData", chunk}};
  Bytes bytes = encode_message(value);
  // 2 for the map's type and count, 11 for each of the three nine-letter texts (type, size,
  // letters), and 6 for the byte array's type, its FF marker and the uint32 size.
  EXPECT_EQ(bytes.size(), 2 + 11 + 11 + 11 + 6 + chunk.size());
  auto decoded = decode_message(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, value);
}

TEST(StandardCodec, RejectsTruncatedTrailingAndForgedInput) {
  Bytes message = encode_method_call(
      {"setMedia", EncodableMap{{"URL", "http://127.0.0.1/a"}, {"x", 1.25}, {"l", std::vector<int64_t>{1, 2}}}});
  // Every proper prefix must fail, the empty one included: unlike an envelope, a call has no empty
  // form.
  for (size_t cut = 0; cut < message.size(); ++cut) {
    std::string error;
    EXPECT_FALSE(decode_method_call(std::span(message.data(), cut), &error)) << "prefix " << cut;
  }
  Bytes trailing = message;
  trailing.push_back(0x00);
  std::string error;
  EXPECT_FALSE(decode_method_call(trailing, &error));
  EXPECT_EQ(error, "trailing bytes after the value");

  // Sizes are checked against the bytes left before storage is reserved. The third row fails even
  // earlier: after its four header bytes, alignment asks for four more that are absent.
  const std::vector<Bytes> forged_values = {
      {0x0c, 0xff, 0xff, 0xff, 0xff, 0xff},        // a list claiming 4 G entries
      {0x08, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x00},  // bytes claiming 2 GiB
      {0x0b, 0xfe, 0xff, 0xff},                    // reals without data
      {0x0f},                                      // unknown type
  };
  for (const auto& bytes : forged_values) EXPECT_FALSE(decode_message(bytes));
  EXPECT_FALSE(decode_envelope(Bytes{0x00, 0x07, 0x01}));  // success with a short value
  EXPECT_FALSE(decode_envelope(Bytes{0x02, 0x00}));        // unknown envelope kind
  EXPECT_FALSE(decode_method_call(Bytes{0x03, 1, 0, 0, 0, 0x00}));  // the name is not a text

  Bytes nested;
  // This makes 258 nested lists at depths 0 to 257, one level past the deepest accepted. The input
  // is otherwise well formed, so the depth limit alone rejects it.
  for (int i = 0; i < kMaxDecodeDepth + 2; ++i) nested.insert(nested.end(), {0x0c, 0x01});
  nested.push_back(0x00);
  EXPECT_FALSE(decode_message(nested, &error));
  EXPECT_EQ(error, "nesting too deep");
}

}  // namespace
}  // namespace toolkit::codec
