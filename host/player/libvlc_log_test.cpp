// The decoders' own messages (libavutil's log, which LibVLC's libavcodec
// decoders write past LibVLC's log callback): once routed, they leave stderr
// alone and reach the host's log only while it is on, as LibVLC's messages.
#include "libvlc_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "host_log.h"

namespace orvel::player {
namespace {

// What `write` sends to stderr while it runs.
template <typename Write>
std::string StderrOf(Write write) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(capture), STDERR_FILENO);
  write();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::rewind(capture);
  std::string text;
  for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(capture);
  return text;
}

// The process's diagnostic file (one per process, in the working folder).
std::string HostLogText() {
  std::ifstream in("orvel_debug.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LibavLog, DecoderMessagesGoWithThePlayersOtherMessagesAndNotToStderr) {
  RouteLibavLog();
  const bool was = hostlog::debugLogEnabled;
  hostlog::debugLogEnabled = false;
  std::string written = StderrOf([] { av_log(nullptr, AV_LOG_ERROR, "get_buffer() failed\n"); });
  EXPECT_EQ(written, "") << "with the host's log off";
  hostlog::debugLogEnabled = true;
  written = StderrOf([] {
    av_log(nullptr, AV_LOG_ERROR, "thread_get_buffer() failed\n");
    av_log(nullptr, AV_LOG_INFO, "an information line\n");
  });
  hostlog::debugLogEnabled = was;
  EXPECT_EQ(written, "") << "with the host's log on";
  const std::string log = HostLogText();
  EXPECT_NE(log.find("[ERROR][Host] "), std::string::npos) << log;
  EXPECT_NE(log.find("[LibVLC] libav: thread_get_buffer() failed\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("an information line"), std::string::npos) << "only warnings and errors, as LibVLC's";
}

}  // namespace
}  // namespace orvel::player
