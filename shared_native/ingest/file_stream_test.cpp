/*
 * Checks file streaming on temporary files, plain and gzip: piece sizes, the byte limit, inflated
 * content, error texts and the stop after a throwing callback. The receive callback records what
 * arrives and stream_error turns a thrown message into a string, so a test can compare the error
 * with the pieces delivered before it. Limits come from an environment variable that the fixture
 * removes after each of its tests. Some cases also go through the C functions, which answer null
 * and keep the error text for a separate call.
 */
#include "ingest/file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/vyk_functions.h"
#include "ingest/gzip_test_support.h"
#include "ingest/ingest_limits.h"
#include "ingest/xmltv_timing.h"

using namespace catalog::ingest;
using gzip_test::gzip;
using gzip_test::noisy_text;

namespace {
struct Received {
  std::vector<size_t> sizes;
  std::string content;
};
void receive(const char* data, uint64_t size, void* context) {
  auto* received = static_cast<Received*>(context);
  received->sizes.push_back(size);
  received->content.append(data, size);
}
void throw_on_second(const char*, uint64_t, void* context) {
  if (++*static_cast<int*>(context) == 2) throw std::logic_error("consumer gave up");
}

// The message stream_file raises, or "" when it succeeds.
std::string stream_error(const std::string& path, Received& received) {
  try {
    stream_file(path, receive, &received);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class FileStream : public ::testing::Test {
 protected:
  // The variable is process-wide, so one left set would change the limit in later tests.
  void TearDown() override { ::unsetenv("CATALOG_MAX_INGEST_BYTES"); }
  gzip_test::TempFolder folder_;
};
}  // namespace

TEST_F(FileStream, ChunkBoundaries) {
  // Exactly 65536 bytes must give one piece with no empty one after it, and an empty file no call
  // at all.
  const struct {
    size_t size;
    std::vector<size_t> chunks;
  } cases[] = {{0, {}}, {65536, {65536}}, {65537, {65536, 1}}, {131073, {65536, 65536, 1}}};
  for (const auto& c : cases) {
    const std::string content = noisy_text(c.size);
    Received received;
    EXPECT_EQ(stream_error(folder_.write("plain", content), received), "");
    EXPECT_EQ(received.sizes, c.chunks) << c.size;
    EXPECT_TRUE(received.content == content);
  }
}

// The limit is inclusive: 65537 bytes pass a limit of 65537 and fail one of 65536.
TEST_F(FileStream, SizeLimit) {
  const std::string content = noisy_text(65537);
  const std::string path = folder_.write("plain", content);
  ::setenv("CATALOG_MAX_INGEST_BYTES", "65537", 1);
  Received equal;
  EXPECT_EQ(stream_error(path, equal), "");
  ::setenv("CATALOG_MAX_INGEST_BYTES", "65536", 1);
  Received smaller;
  EXPECT_EQ(stream_error(path, smaller), kFileLimitError);
  EXPECT_EQ(smaller.sizes, std::vector<size_t>{65536});  // the chunk before the crossing one arrived

  ::setenv("CATALOG_MAX_INGEST_BYTES", "1000", 1);
  // 100000 equal characters pack to well under 1000 bytes, so it is the inflated count that
  // crosses the limit.
  const std::string gz = folder_.write("small.gz", gzip(std::string(100000, 'x')));
  Received inflated;
  EXPECT_EQ(stream_error(gz, inflated), kFileLimitError);  // the file itself is below the limit
  EXPECT_THROW(read_file(path), std::runtime_error);
  char* whole = zenthra_read_file(path.c_str());
  EXPECT_EQ(whole, nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), kFileLimitError);
}

TEST_F(FileStream, LimitTexts) {
  // Leading digits count and the rest is ignored, text without digits reads as 0 (no limit), an
  // overflowing number becomes the largest value, and an empty variable acts like an unset one.
  const struct {
    const char* value;
    uint64_t limit;
  } cases[] = {{nullptr, kDefaultCatalogueLimit}, {"", kDefaultCatalogueLimit}, {"0", 0}, {"abc", 0}, {"100MB", 100}, {" 42", 42},
               {"99999999999999999999999", UINT64_MAX}};
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("CATALOG_MAX_INGEST_BYTES", c.value, 1);
    } else {
      ::unsetenv("CATALOG_MAX_INGEST_BYTES");
    }
    EXPECT_EQ(max_ingest_bytes(), c.limit) << (c.value ? c.value : "unset");
  }
  ::unsetenv("CATALOG_MAX_INGEST_BYTES");
  EXPECT_EQ(max_ingest_bytes(kDefaultGuideLimit), kDefaultGuideLimit);
  ::unsetenv("CATALOG_MAX_INGEST_BYTES");
  EXPECT_EQ(max_in_memory_bytes(), kDefaultInMemoryLimit);
}

TEST_F(FileStream, GzipFilesStreamInflatedOrFail) {
  const std::string a = noisy_text(300000, 3);
  const std::string packed = gzip(a);
  Received whole;
  EXPECT_EQ(stream_error(folder_.write("a.gz", packed), whole), "");
  EXPECT_TRUE(whole.content == a);
  for (size_t size : whole.sizes) EXPECT_LE(size, 65536u);

  // Two gzip members back to back form one valid file and must inflate as one text.
  Received two;
  EXPECT_EQ(stream_error(folder_.write("two.gz", gzip("first ") + gzip("second")), two), "");
  EXPECT_EQ(two.content, "first second");

  Received truncated;
  EXPECT_EQ(stream_error(folder_.write("cut.gz", packed.substr(0, packed.size() / 2)), truncated),
            "Gzip decompression failed: unknown error");
  EXPECT_LT(truncated.content.size(), a.size());

  // Starts with the gzip mark, so it takes the inflating path and fails there; rfind with position
  // 0 is a prefix test.
  Received corrupt;
  EXPECT_EQ(stream_error(folder_.write("bad.gz", "\x1f\x8b not really gzip"), corrupt).rfind("Gzip decompression failed: ", 0),
            0u);
}

TEST_F(FileStream, CallbackErrorStopsTheProducer) {
  // 2000000 bytes make at least 31 pieces, far more than the 8 the queue holds, so the producer
  // still has work when the callback throws and must be stopped before stream_file can leave.
  const std::string path = folder_.write("big.gz", gzip(noisy_text(2000000, 4)));
  int calls = 0;
  try {
    stream_file(path, throw_on_second, &calls);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "consumer gave up");
  }
  EXPECT_EQ(calls, 2);
}

TEST_F(FileStream, ReadFileWhole) {
  const std::string binary("a\0b\0c", 5);
  const std::string plain = folder_.write("bin", binary);
  EXPECT_EQ(read_file(plain), binary);
  EXPECT_EQ(read_file(folder_.write("t.gz", gzip("inflated text"))), "inflated text");
  char* text = zenthra_read_file(folder_.path("t.gz").c_str());
  EXPECT_STREQ(text, "inflated text");
  zenthra_free_string(text);

  const std::string missing = folder_.path("missing");
  EXPECT_EQ(zenthra_read_file(missing.c_str()), nullptr);
  EXPECT_EQ(std::string(zenthra_get_last_error()), "Cannot open file: " + missing);
  Received none;
  EXPECT_EQ(stream_error(missing, none), "Cannot open file: " + missing);
  EXPECT_EQ(zenthra_read_file(nullptr), nullptr);
  EXPECT_STREQ(zenthra_get_last_error(), "File path is null");
}

TEST_F(FileStream, CSinkKeepsLastNonZeroAnswer) {
  const std::string path = folder_.write("plain", noisy_text(65536 * 3));
  CChunkSink sink;
  static int call = 0;
  // A lambda without captures converts to a C function pointer, hence the static counter; the
  // answers are 0, 5, 0.
  sink.callback = [](const char*, uint64_t, void*) -> int32_t { return ++call == 2 ? 5 : 0; };
  stream_file(path, forward_to_c_sink, &sink);
  EXPECT_EQ(call, 3);  // a non-zero answer does not stop the stream
  EXPECT_EQ(sink.result, 5);
}

TEST(XmltvTiming, FirstSetVariableDecides) {
  ::setenv("CATALOG_LOG_XMLTV_TIMING", "0", 1);
  ::setenv("CATALOG_XMLTV_TIMING", "1", 1);
  // The first variable says 0 and the second 1; being set is what decides, not being on.
  EXPECT_FALSE(xmltv_timing_enabled());
}
