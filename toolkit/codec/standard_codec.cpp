/*
 * Turns values, method calls and reply envelopes into the little-endian wire form and back.
 * Encoding runs one Writer over one output vector that starts empty, since padding is counted from
 * that vector's first byte. Decoding runs one Reader inside decode_all, which turns a thrown
 * DecodeFailure or a failed allocation into nullopt plus a reason. Both recurse through their
 * value method for lists and maps, and a message of several values must stay with the same Writer
 * or Reader so that offsets carry on from one value to the next.
 */
#include "codec/standard_codec.h"

#include <cstring>
#include <limits>

namespace toolkit::codec {
namespace {

// These numbers are the type bytes on the wire, so they must not be renumbered. kLargeInt is only
// read: Writer emits no such byte, and a decoded one becomes a string value that encodes again as
// kString.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  void byte(uint8_t b) { out_.push_back(b); }
  void raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  template <typename T>
  void scalar(T v) {  // the host is little-endian, as the wire form is
    raw(&v, sizeof v);
  }
  // 254 and 255 are markers, so a size of 254 already needs the longer form: 253 is the single
  // byte FD, 254 becomes FE FE 00, and 300 becomes FE 2C 01.
  void size(size_t n) {
    if (n < 254) {
      byte(static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
      byte(254);
      scalar(static_cast<uint16_t>(n));
    } else {
      byte(255);
      scalar(static_cast<uint32_t>(n));
    }
  }
  // Pads with zeros to a multiple of the alignment in the whole output, not in the current value.
  // With 5 bytes written, align(8) adds three; with 8 it adds none.
  void align(size_t alignment) {
    while (out_.size() % alignment) byte(0);
  }

  // The visitor receives the exact alternative type, so overload resolution picks the matching
  // write; the list and map overloads call back here for their items.
  void value(const EncodableValue& v) {
    std::visit([this](const auto& item) { write(item); }, static_cast<const EncodableVariant&>(v));
  }

 private:
  void write(std::monostate) { byte(kNull); }
  void write(bool b) { byte(b ? kTrue : kFalse); }
  void write(int32_t v) { byte(kInt32), scalar(v); }
  void write(int64_t v) { byte(kInt64), scalar(v); }
  void write(double v) {
    byte(kFloat64);
    align(8);
    scalar(v);
  }
  void write(const std::string& s) {
    byte(kString);
    size(s.size());
    raw(s.data(), s.size());
  }
  void write(const std::vector<uint8_t>& v) {
    byte(kUint8List);
    size(v.size());
    raw(v.data(), v.size());
  }
  // The count comes before the padding, and the padding is written even for an empty list, because
  // the Reader skips it there too.
  template <typename T>
  void typed_list(uint8_t type, const std::vector<T>& v) {
    byte(type);
    size(v.size());
    align(sizeof(T));
    raw(v.data(), v.size() * sizeof(T));
  }
  void write(const std::vector<int32_t>& v) { typed_list(kInt32List, v); }
  void write(const std::vector<int64_t>& v) { typed_list(kInt64List, v); }
  void write(const std::vector<double>& v) { typed_list(kFloat64List, v); }
  void write(const std::vector<float>& v) { typed_list(kFloat32List, v); }
  void write(const EncodableList& list) {
    byte(kList);
    size(list.size());
    for (const auto& item : list) value(item);
  }
  void write(const EncodableMap& map) {
    byte(kMap);
    size(map.size());
    for (const auto& [key, item] : map.entries()) {
      value(key);
      value(item);
    }
  }

  std::vector<uint8_t>& out_;
};

// Thrown anywhere below decode_all and caught there. The reason is a string literal, so the
// pointer stays valid after unwinding.
struct DecodeFailure {
  const char* reason;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ == bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }

  uint8_t byte() {
    need(1);
    return bytes_[pos_++];
  }
  // Copies with memcpy because pos_ may sit at any offset: an int32 after a lone type byte starts
  // at offset 1, where a direct typed load would be misaligned.
  template <typename T>
  T scalar() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, bytes_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  size_t size() {
    uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return scalar<uint16_t>();
    return scalar<uint32_t>();
  }
  void align(size_t alignment) {
    // The outer modulo turns a full step into zero: at position 5 with alignment 8 this gives 3,
    // at position 8 it gives 0 instead of 8.
    size_t padding = (alignment - pos_ % alignment) % alignment;
    need(padding);
    pos_ += padding;
  }
  // Checks `count` elements of `element_size` bytes fit before anything is
  // allocated, so a forged size cannot make the decoder reserve gigabytes.
  void need_elements(size_t count, size_t element_size) {
    // Dividing avoids the overflow that count * element_size could meet. With 20 bytes left and
    // 8-byte elements, 2 fit and 3 throws.
    if (element_size && count > remaining() / element_size) throw DecodeFailure{"size runs past the end"};
  }

  EncodableValue value(int depth) {
    // The outermost value has depth 0, so depth 256 is still accepted and 257 throws, which bounds
    // the stack that nested input can use.
    if (depth > kMaxDecodeDepth) throw DecodeFailure{"nesting too deep"};
    uint8_t type = byte();
    switch (type) {
      case kNull: return EncodableValue();
      case kTrue: return EncodableValue(true);
      case kFalse: return EncodableValue(false);
      case kInt32: return EncodableValue(scalar<int32_t>());
      case kInt64: return EncodableValue(scalar<int64_t>());
      case kFloat64:
        align(8);
        return EncodableValue(scalar<double>());
      case kLargeInt:  // a decimal or hex text of an integer beyond 64 bits
      case kString: {
        size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return EncodableValue(std::move(s));
      }
      case kUint8List: {
        size_t n = size();
        need(n);
        std::vector<uint8_t> v(bytes_.begin() + pos_, bytes_.begin() + pos_ + n);
        pos_ += n;
        return EncodableValue(std::move(v));
      }
      case kInt32List: return EncodableValue(typed_list<int32_t>());
      case kInt64List: return EncodableValue(typed_list<int64_t>());
      case kFloat64List: return EncodableValue(typed_list<double>());
      case kFloat32List: return EncodableValue(typed_list<float>());
      case kList: {
        size_t n = size();
        need_elements(n, 1);  // every value takes at least its type byte
        EncodableList list;
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
        return EncodableValue(std::move(list));
      }
      case kMap: {
        size_t n = size();
        need_elements(n, 2);
        EncodableMap map;
        for (size_t i = 0; i < n; ++i) {
          EncodableValue key = value(depth + 1);
          EncodableValue item = value(depth + 1);
          // By the contract of set, a repeated key replaces the earlier entry, so the map can end
          // up with fewer than n entries.
          map.set(std::move(key), std::move(item));
        }
        return EncodableValue(std::move(map));
      }
      default: throw DecodeFailure{"unknown type byte"};
    }
  }

 private:
  void need(size_t n) {
    // Compares with what remains instead of adding n to pos_, so a huge n cannot wrap around.
    if (n > remaining()) throw DecodeFailure{"truncated input"};
  }
  template <typename T>
  std::vector<T> typed_list() {
    size_t n = size();
    align(sizeof(T));
    need_elements(n, sizeof(T));
    std::vector<T> v(n);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(v.data(), bytes_.data() + pos_, n * sizeof(T));
    pos_ += n * sizeof(T);
    return v;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Runs `body` on a reader over `bytes` and insists that it consumed everything.
template <typename Body>
auto decode_all(std::span<const uint8_t> bytes, std::string* error, Body body)
    -> std::optional<decltype(body(std::declval<Reader&>()))> {
  try {
    Reader reader(bytes);
    auto result = body(reader);
    if (!reader.at_end()) throw DecodeFailure{"trailing bytes after the value"};
    return result;
  } catch (const DecodeFailure& failure) {
    if (error) *error = failure.reason;
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory";
    return std::nullopt;
  }
}

std::string text_of(const EncodableValue& value, const char* what) {
  if (const auto* s = value.get_if<std::string>()) return *s;
  (void)what;
  throw DecodeFailure{"expected a text"};
}

}  // namespace

std::vector<uint8_t> encode_message(const EncodableValue& value) {
  std::vector<uint8_t> out;
  Writer(out).value(value);
  return out;
}

std::optional<EncodableValue> decode_message(std::span<const uint8_t> bytes, std::string* error) {
  return decode_all(bytes, error, [](Reader& r) { return r.value(0); });
}

std::vector<uint8_t> encode_method_call(const MethodCall& call) {
  std::vector<uint8_t> out;
  Writer writer(out);
  writer.value(EncodableValue(call.method));
  writer.value(call.arguments);
  return out;
}

std::optional<MethodCall> decode_method_call(std::span<const uint8_t> bytes, std::string* error) {
  return decode_all(bytes, error, [](Reader& r) {
    MethodCall call;
    call.method = text_of(r.value(0), "method name");
    call.arguments = r.value(0);
    return call;
  });
}

std::vector<uint8_t> encode_success_envelope(const EncodableValue& value) {
  std::vector<uint8_t> out;
  Writer writer(out);
  writer.byte(0);
  writer.value(value);
  return out;
}

std::vector<uint8_t> encode_error_envelope(const MethodError& error) {
  std::vector<uint8_t> out;
  Writer writer(out);
  writer.byte(1);
  writer.value(EncodableValue(error.code));
  // An empty message is sent as an empty text, not as null; decoding accepts both and yields an
  // empty string for either.
  writer.value(EncodableValue(error.message));
  writer.value(error.details);
  return out;
}

std::optional<MethodReply> decode_envelope(std::span<const uint8_t> bytes, std::string* error) {
  // Answered before any reading, since reading the kind byte would throw on empty input; a default
  // reply has the kind not_implemented.
  if (bytes.empty()) return MethodReply{};
  return decode_all(bytes, error, [](Reader& r) {
    MethodReply reply;
    uint8_t kind = r.byte();
    if (kind == 0) {
      reply.kind = MethodReply::Kind::success;
      reply.value = r.value(0);
    } else if (kind == 1) {
      reply.kind = MethodReply::Kind::error;
      reply.error.code = text_of(r.value(0), "error code");
      EncodableValue message = r.value(0);
      // Peers send a null message when they have none.
      if (!message.is_null()) reply.error.message = text_of(message, "error message");
      reply.error.details = r.value(0);
    } else {
      throw DecodeFailure{"unknown envelope kind"};
    }
    return reply;
  });
}

}  // namespace toolkit::codec
