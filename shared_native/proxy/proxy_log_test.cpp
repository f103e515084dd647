/*
 * Exercises ProxyLog through both of its receivers: level filtering, delivery, masking and the
 * text of records. A temporary-file logger stands in for the process's logger, and Received
 * collects what the callback gets. Ordinary logger lines are queued, so the tests flush before
 * reading the file unless the moment of writing is what they check. Loggers are declared before
 * the log that uses them, because the log may still write queued lines while it is destroyed.
 */
#include "proxy/proxy_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/credential_mask.h"
#include "frame/logger.h"
#include "support/log_lines.h"
#include "support/test_files.h"
#include "support/wait_until.h"

using catalog::log::Logger;
using vp::ProxyLog;

namespace {

// Receiver for the C form of the callback. The object's address travels as user_data, and each
// line is copied into the vector and then freed, since the log allocates it with malloc and gives
// it away.
struct Received {
  std::vector<std::string> lines;
  static void callback(char* line, void* user_data) {
    static_cast<Received*>(user_data)->lines.emplace_back(line);
    std::free(line);
  }
};

// A logger of its own on a temporary file, at `level`.
struct FileLogger {
  // Must stay above the logger: members are initialised in declaration order, and the logger is
  // built from this handle.
  std::FILE* file = std::tmpfile();
  Logger logger{file};
  explicit FileLogger(const char* level = "DEBUG") { logger.start_once(level); }
  ~FileLogger() { std::fclose(file); }
  // Times are removed so that whole lines can be compared exactly.
  std::string text() { return testing_support::without_log_times(testing_support::read_all(file)); }
};

}  // namespace

// The callback and the core's logger take the same lines; the logger shows
// each at its level.
TEST(ProxyLogLevels, LineLevelsAgainstThreshold) {
  struct Case {
    int32_t threshold;
    const char* line;
    bool delivered;
    const char* logger_tag;
  };
  // The short and malformed tags ("[D", the empty line, "[Dx") count as level 1 and so pass
  // threshold 1. Threshold -1 stops even an error, as 0 > -1. A trace line let through at 3 shows
  // as DEBUG, because levels 2 and 3 share one logger level.
  const Case cases[] = {
      {2, "[D] debug", true, "DEBUG"},      {2, "[T] trace", false, ""},        {1, "[D] debug", false, ""},
      {1, "[Core] Clearing all cache", true, "INFO"}, {0, "[E] failed", true, "ERROR"},
      {0, "[I] info", false, ""},           {0, "[Core] normal", false, ""},    {3, "[T] trace", true, "DEBUG"},
      {-1, "[E] failed", false, ""},        {1, "[D", true, "INFO"},            {1, "", true, "INFO"},
      {1, "no tag", true, "INFO"},          {1, "[Dx debug-like", true, "INFO"},
      {1, "[IPTV][DEBUG][s][c] m", true, "INFO"},
  };
  for (const auto& c : cases) {
    // A fresh logger and log for each case, so the file holds at most the one line under test.
    FileLogger logger;
    ProxyLog log;
    log.set_logger(&logger.logger);
    Received received;
    log.set_level(c.threshold);
    log.set_c_callback(&Received::callback, &received);
    log.set_running(true);
    log.emit(c.line);
    EXPECT_EQ(received.lines.size(), c.delivered ? 1u : 0u) << c.threshold << " " << c.line;
    const std::string expected =
        c.delivered ? "[" + std::string(c.logger_tag) + "][VodProxy] " + c.line + "\n" : "";
    // Without this a line that is not an error could still be queued when the file is read.
    log.flush();
    EXPECT_EQ(logger.text(), expected) << c.threshold << " " << c.line;
  }
}

// The logger's own level leaves lines out too, and then nobody is listening
// at that level: a writer builds no line that only the logger would drop.
TEST(ProxyLogLevels, TheLoggersLevelDecidesWhatItTakesAndWhoListens) {
  FileLogger logger("INFO");
  ProxyLog log;
  log.set_logger(&logger.logger);
  log.set_level(3);
  log.set_running(true);
  EXPECT_TRUE(log.listening(0));
  EXPECT_TRUE(log.listening(1));
  // Level 2 is within the threshold of 3, but it maps to debug, which an INFO logger refuses, and
  // no callback is set yet to take it instead.
  EXPECT_FALSE(log.listening(2));
  EXPECT_FALSE(log.listening(3));
  log.emit("[D] left out");
  log.emit("[T] left out");
  log.emit("[Media] taken");
  log.emit("[E] taken");
  log.flush();
  const std::string text = logger.text();
  EXPECT_EQ(text.find("left out"), std::string::npos) << text;
  EXPECT_NE(text.find("[INFO][VodProxy] [Media] taken\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[ERROR][VodProxy] [E] taken\n"), std::string::npos) << text;
  Received received;
  log.set_c_callback(&Received::callback, &received);
  EXPECT_TRUE(log.listening(2));  // the callback takes what the threshold lets through
  log.set_logger(nullptr);
  log.set_c_callback(nullptr, nullptr);
  // With both receivers gone even an error has no taker, although the log still runs and the
  // threshold allows it.
  EXPECT_FALSE(log.listening(0));
}

TEST(ProxyLogDelivery, OnlyWhileRunningAndWithCallback) {
  FileLogger logger;
  ProxyLog log;
  log.set_logger(&logger.logger);
  Received received;
  log.set_c_callback(&Received::callback, &received);
  log.emit("[Core] before start");
  log.set_running(true);
  log.emit("[Core] running");
  log.set_c_callback(nullptr, nullptr);
  log.emit("[Core] no callback");
  log.set_c_callback(&Received::callback, &received);
  // Takes the place of the recording callback, so "swallowed" is missing from received.lines. The
  // logger still gets that line, because deliver queues it before calling the callback.
  log.set_callback([](const std::string&) { throw std::runtime_error("receiver failed"); });
  log.emit("[Core] swallowed");
  log.set_c_callback(&Received::callback, &received);
  log.emit("[Core] after a throwing callback");
  log.stop();
  // Registered again after the stop, so that a line missing from received.lines is explained by
  // the cleared running flag and not by the removed callback.
  log.set_c_callback(&Received::callback, &received);
  log.emit("[Core] after stop");
  EXPECT_EQ(received.lines, (std::vector<std::string>{"[Core] running", "[Core] after a throwing callback"}));
  // The logger takes every line of the running proxy, callback or not.
  log.flush();
  const std::string text = logger.text();
  for (const char* line : {"[Core] running", "[Core] no callback", "[Core] swallowed"}) {
    EXPECT_NE(text.find(std::string("[INFO][VodProxy] ") + line + "\n"), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("before start"), std::string::npos) << text;
  EXPECT_EQ(text.find("after stop"), std::string::npos) << text;
}

// The logger's lines are written by a thread of their own, in order; an
// error line is written before its emit returns, with everything before it.
TEST(ProxyLogDelivery, TheLoggerGetsLinesInOrderAndErrorsAtOnce) {
  FileLogger logger;
  ProxyLog log;
  log.set_logger(&logger.logger);
  log.set_running(true);
  log.emit("[Core] one");
  log.emit("[D] two");
  log.emit("[E] three");
  // Read without a flush on purpose: the error line alone must have brought the two queued lines
  // before it into the file.
  std::string text = logger.text();
  const size_t one = text.find("[INFO][VodProxy] [Core] one\n");
  const size_t two = text.find(" [D] two\n");
  const size_t three = text.find("[ERROR][VodProxy] [E] three\n");
  ASSERT_NE(one, std::string::npos) << text;
  ASSERT_NE(two, std::string::npos) << text;
  ASSERT_NE(three, std::string::npos) << text;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  log.emit("[Core] four");
  // Polls instead of flushing, to show that an ordinary line gets written by the feed's own thread
  // without any further call.
  EXPECT_TRUE(testing_support::wait_until([&] { return logger.text().find("[Core] four\n") != std::string::npos; }, 10000))
      << logger.text();
  log.emit("[Core] five");
  log.stop();  // writes what is queued
  EXPECT_NE(logger.text().find("[Core] five\n"), std::string::npos) << logger.text();
}

// Writers build a line only when listening says it would be delivered.
TEST(ProxyLogDelivery, ListeningMatchesDelivery) {
  ProxyLog log;
  // Leaves the callback as the only possible receiver, so the answers below depend on running, the
  // threshold and the callback alone.
  log.set_logger(nullptr);
  Received received;
  log.set_level(1);
  log.set_c_callback(&Received::callback, &received);
  EXPECT_FALSE(log.listening(1));  // not running yet
  log.set_running(true);
  EXPECT_TRUE(log.listening(1));
  EXPECT_TRUE(log.listening(0));
  EXPECT_FALSE(log.listening(2));  // above the threshold
  log.set_level(2);
  EXPECT_TRUE(log.listening(2));
  log.set_c_callback(nullptr, nullptr);
  // Level 1 is well within the threshold of 2 here; the answer turns false only because the last
  // receiver is gone.
  EXPECT_FALSE(log.listening(1));
  log.set_c_callback(&Received::callback, &received);
  log.stop();
  EXPECT_FALSE(log.listening(1));
}

// Checks the masking function by itself first, then the same masking on the way through the log to
// both receivers.
TEST(ProxyLogMasking, UrlsCutToOrigin) {
  struct Case {
    const char* line;
    const char* masked;
  };
  // The scheme, host and port survive, while user info, path, query and fragment go. An upper-case
  // scheme is recognised too, a space or tab ends the URL, and every URL in a line is cut.
  const Case cases[] = {
      {"[Http] Fetching http://panel.example:8080/live/alice/s3cret/1203.ts now",
       "[Http] Fetching http://panel.example:8080 now"},
      {"[Http] HTTPS://user:pw@cdn.example/a?token=x\tnext", "[Http] HTTPS://cdn.example\tnext"},
      {"url=https://h.example?x=1#y", "url=https://h.example"},
      {"two http://a.example/1 and http://b.example:81/2", "two http://a.example and http://b.example:81"},
      {"[Core] no url here", "[Core] no url here"},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::log::mask_credentials(c.line, catalog::log::UrlDetail::kOrigin), c.masked);

  FileLogger logger;
  ProxyLog log;
  log.set_logger(&logger.logger);
  Received received;
  log.set_c_callback(&Received::callback, &received);
  log.set_running(true);
  log.emit("[Http] GET http://u:p@panel.example:8080/movie/u/p/1.mkv password=hunter2");
  // Asserted rather than expected, because the checks below index the first line.
  ASSERT_EQ(received.lines.size(), 1u);
  EXPECT_EQ(received.lines[0].find("hunter2"), std::string::npos);
  EXPECT_EQ(received.lines[0].find("/movie"), std::string::npos);
  // rfind from position 0 is a prefix test. It stops after "password=", leaving open what the mask
  // puts in place of the value.
  EXPECT_EQ(received.lines[0].rfind("[Http] GET http://panel.example:8080 password=", 0), 0u);
  log.flush();
  const std::string text = logger.text();
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  // The logger must hold exactly the text the callback got, since emit passes the same line for
  // both.
  EXPECT_NE(text.find("[INFO][VodProxy] " + received.lines[0] + "\n"), std::string::npos) << text;
}

TEST(ProxyLogIptv, RecordFormatting) {
  vp::LogEntry warn{0, "7_1203", "ProxyManager", 2, "Restarting", {{"reason", "url_changed"}}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(warn), "[IPTV][WARN][7_1203][ProxyManager] Restarting {reason: url_changed}");
  // Level 7 has no tag, so the session bracket follows "[IPTV]" directly.
  vp::LogEntry odd{0, "s", "c", 7, "m", {}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(odd), "[IPTV][s][c] m");
  // An empty session and component keep their brackets, so the layout of a line does not shift.
  vp::LogEntry bare{0, "", "", 1, "m", {}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(bare), "[IPTV][INFO][][] m");
  // Metadata given as b, a comes out as a, b: the entries are written in key order, not in the
  // order they were supplied.
  vp::LogEntry sorted{0, "s", "c", 0, "m", {{"b", "2"}, {"a", "1"}}};
  EXPECT_EQ(ProxyLog::format_iptv_entry(sorted), "[IPTV][DEBUG][s][c] m {a: 1, b: 2}");
  // An IPTV line is a normal line whatever the record's level.
  EXPECT_EQ(ProxyLog::line_level(ProxyLog::format_iptv_entry(sorted)), 1);
}

// A record reaches the callback as a normal line and the logger at its own
// level; the threshold counts it as a normal line for both.
TEST(ProxyLogIptv, RecordsReachTheLoggerAtTheirLevel) {
  FileLogger logger("INFO");
  ProxyLog log;
  log.set_logger(&logger.logger);
  Received received;
  log.set_c_callback(&Received::callback, &received);
  log.set_running(true);
  log.emit_iptv({0, "7_1203", "ProxyManager", 2, "Restarting", {{"reason", "url_changed"}}});
  log.emit_iptv({0, "7_1203", "StreamEngine", 3, "Upstream gone", {}});
  // Level 0 maps to debug, which the INFO logger refuses. The callback still gets the record, as
  // the threshold sees only a normal line.
  log.emit_iptv({0, "7_1203", "StreamEngine", 0, "chunk read", {}});  // below the logger's level
  // Records count as level 1, so threshold 0 drops the next one even though its own level is
  // error. An "[E]" line passed to emit would still get through.
  log.set_level(0);
  log.emit_iptv({0, "7_1203", "StreamEngine", 3, "above the threshold", {}});
  // Comparing the whole list also proves the order and that the fourth record never arrived.
  EXPECT_EQ(received.lines, (std::vector<std::string>{
                                "[IPTV][WARN][7_1203][ProxyManager] Restarting {reason: url_changed}",
                                "[IPTV][ERROR][7_1203][StreamEngine] Upstream gone",
                                "[IPTV][DEBUG][7_1203][StreamEngine] chunk read"}));
  // The error record has already forced out what was queued before it; this covers anything left,
  // so that the absence checks below are conclusive.
  log.flush();
  const std::string text = logger.text();
  EXPECT_NE(text.find("[WARN][IPTV] [7_1203][ProxyManager] Restarting {reason: url_changed}\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[ERROR][IPTV] [7_1203][StreamEngine] Upstream gone\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("chunk read"), std::string::npos) << text;
  EXPECT_EQ(text.find("above the threshold"), std::string::npos) << text;
}
