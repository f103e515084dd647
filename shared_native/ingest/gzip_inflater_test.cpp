/*
 * Tests the gzip table functions and GzipInflater on members packed with zlib at run time. The
 * gunzip() helper folds a null answer and the last error into one string, so that successes and
 * failures fit in one table of cases. The streaming test drives the inflater itself, with the same
 * input cut into pieces of several sizes.
 */
#include "ingest/gzip_inflater.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "frame/vyk_functions.h"
#include "core_support/table_answer.h"
#include "ingest/gzip_test_support.h"

using namespace catalog::ingest;
using gzip_test::gzip;
using gzip_test::noisy_text;

namespace {
// The slot's answer, or "<null>" and the last error.
std::string gunzip(const std::string& data, int32_t len) {
  return testing_support::answer_or_error(zenthra_gunzip(data.data(), len));
}
std::string gunzip(const std::string& data) { return gunzip(data, static_cast<int32_t>(data.size())); }

// The context is the std::string to append to. The bytes are copied because they are valid only
// during the call.
void collect(const char* data, uint64_t size, void* text) { static_cast<std::string*>(text)->append(data, size); }
}  // namespace

TEST(Gzip, SignatureTests) {
  const std::string packed = gzip("hello");
  EXPECT_TRUE(zenthra_is_gzip(packed.data(), static_cast<int32_t>(packed.size())));
  EXPECT_TRUE(zenthra_is_gzip(packed.data(), -1));  // the third header byte is 8, never NUL
  EXPECT_FALSE(zenthra_is_gzip("\x1f", 1));
  EXPECT_FALSE(zenthra_is_gzip("\x1f\x8c", 2));
  EXPECT_FALSE(zenthra_is_gzip(nullptr, 5));
  EXPECT_FALSE(zenthra_is_gzip_file("/nonexistent/zenthra/file"));
  EXPECT_FALSE(zenthra_is_gzip_file(nullptr));
}

TEST(Gzip, GunzipWholeBuffers) {
  const std::string big = noisy_text(200000);
  const std::string two_members = gzip("first ") + gzip("second");
  // A gzip member ends in an 8-byte trailer. The truncated case cuts 6 bytes, so the compressed
  // data is whole and only the trailer is incomplete.
  const std::string packed = gzip("payload");
  // The corrupt input gives its length, 4 + 15 = 19, because its fourth byte is a NUL that would
  // otherwise end the literal.
  const struct {
    const char* label;
    std::string input;
    std::string expected;
  } cases[] = {
      {"not gzip is copied", "plain text", "plain text"},
      {"empty", "", ""},
      {"grows past 64 KiB", gzip(big), big},
      {"two members read whole", two_members, "first second"},
      {"trailing bytes ignored", packed + "garbage", "payload"},
      {"truncated", packed.substr(0, packed.size() - 6), "<null>Gzip decompression failed: unknown error"},
      {"corrupt", std::string("\x1f\x8b\x08\x00garbage-garbage", 19), "<null>Gzip decompression failed: "},
  };
  for (const auto& c : cases) {
    const std::string out = gunzip(c.input);
    // Failures are compared by prefix, so the corrupt case does not depend on zlib's own wording.
    if (c.expected.rfind("<null>", 0) == 0) {
      EXPECT_EQ(out.substr(0, c.expected.size()), c.expected) << c.label;
    } else {
      EXPECT_EQ(out, c.expected) << c.label;
    }
  }
  // A negative length measures up to the first NUL, which cuts the data short.
  std::string with_nul = gzip(std::string(1000, '\0'));
  // The fourth header byte is 0, so only three bytes are measured. They still start with 1F 8B and
  // are therefore inflated, not copied.
  EXPECT_EQ(gunzip(with_nul, -1), "<null>Gzip decompression failed: unknown error");
  EXPECT_EQ(zenthra_gunzip(nullptr, 0), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "Input data is null");
}

TEST(Gzip, GunzipHonoursTheIngestLimit) {
  const std::string packed = gzip(std::string(200000, 'x'));  // a small bomb
  ::setenv("CATALOG_MAX_INGEST_BYTES", "100000", 1);
  // The first 65,536 bytes stay below 100,000; the next step reaches 131,072 and raises the error.
  EXPECT_EQ(gunzip(packed), "<null>Inflated data exceeds CATALOG_MAX_INGEST_BYTES limit");
  ::setenv("CATALOG_MAX_INGEST_BYTES", "0", 1);  // explicitly none
  EXPECT_EQ(gunzip(packed).size(), 200000u);
  ::unsetenv("CATALOG_MAX_INGEST_BYTES");
}

TEST(Gzip, FeedInPiecesAcrossMemberBoundaries) {
  // Larger than the 65,536-byte output buffer, so this member reaches the sink in several pieces.
  const std::string a = noisy_text(70000, 1);
  const std::string b = noisy_text(1000, 2);
  const std::string input = gzip(a) + gzip(b) + "\x1f";  // a lone trailing 1F is no member
  // Pieces of one byte split the second member's 1F and 8B between two calls, which is the case
  // for the held byte. The last size feeds everything at once.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{4093}, input.size()}) {
    GzipInflater inflater;
    inflater.setup();
    std::string out;
    for (size_t i = 0; i < input.size(); i += piece) {
      const size_t n = std::min(piece, input.size() - i);
      inflater.feed(reinterpret_cast<const unsigned char*>(input.data() + i), static_cast<uint32_t>(n), collect, &out,
                    i + n == input.size());
    }
    EXPECT_TRUE(out == a + b) << "piece " << piece << " got " << out.size();
  }
  GzipInflater truncated;
  truncated.setup();
  // The cut falls inside the member. Since this input is marked as the last, feed() has to throw
  // instead of waiting for more.
  const std::string cut = gzip(a).substr(0, 5000);
  std::string out;
  EXPECT_THROW(truncated.feed(reinterpret_cast<const unsigned char*>(cut.data()), static_cast<uint32_t>(cut.size()),
                              collect, &out, true),
               std::runtime_error);
}
