#pragma once
// The standard message codec and the standard method codec, byte for byte as
// the UI engine's peers write them.
//
// Wire form of a value: one type byte, then the payload. Sizes (texts, byte
// arrays, lists, maps, typed lists) use one byte up to 253, 0xFE followed by a
// little-endian uint16 up to 65535, else 0xFF followed by a little-endian
// uint32. Reals and typed lists of 4- or 8-byte elements are aligned to their
// element size, counted from the first byte of the whole message.
//
// Decoding never trusts its input: a truncated value, a size that runs past the
// end, an unknown type byte, nesting deeper than kMaxDecodeDepth or bytes left
// after the value make it fail with a reason, and it never reads out of bounds.
// All functions are pure and may run on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/encodable_value.h"

namespace toolkit::codec {

inline constexpr int kMaxDecodeDepth = 256;

std::vector<uint8_t> encode_message(const EncodableValue& value);
// Null when `bytes` is not exactly one well-formed value; `error` says why.
std::optional<EncodableValue> decode_message(std::span<const uint8_t> bytes, std::string* error = nullptr);

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

struct MethodError {
  std::string code;
  std::string message;
  EncodableValue details;
};

// What a caller learns from a reply envelope. An empty envelope is the
// "not implemented" answer.
struct MethodReply {
  enum class Kind { success, error, not_implemented };
  Kind kind = Kind::not_implemented;
  EncodableValue value;  // success only
  MethodError error;     // error only
};

// A call is the method name as a text value followed by the argument value.
std::vector<uint8_t> encode_method_call(const MethodCall& call);
std::optional<MethodCall> decode_method_call(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Success: byte 0 then the value. Error: byte 1 then code, message and details.
std::vector<uint8_t> encode_success_envelope(const EncodableValue& value);
std::vector<uint8_t> encode_error_envelope(const MethodError& error);
std::optional<MethodReply> decode_envelope(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace toolkit::codec
