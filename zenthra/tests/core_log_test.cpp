// The core's lines as the program gets them: the core loaded by the binding
// the app uses, the proxy made by the app's facade (which installs no proxy
// log callback), and the process's standard streams kept in files as the
// host's log keeps them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "src/vyk_api/zenthra_bindings.h"
#include "support/log_lines.h"
#include "support/loopback_http_server.h"
#include "support/wait_until.h"
#include "zenthra/binding_log.h"
#include "zenthra/vod_proxy.h"
#include "zenthra/zenthra.h"

namespace zenthra {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

// One standard stream sent to a file until destruction, readable meanwhile.
class StreamToFile {
 public:
  StreamToFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    flush();
    saved_ = ::dup(fd_);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    ::dup2(file, fd_);
    ::close(file);
  }
  ~StreamToFile() {
    flush();
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  StreamToFile(const StreamToFile&) = delete;
  StreamToFile& operator=(const StreamToFile&) = delete;

  std::string text() const {
    flush();
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  void flush() const { std::fflush(fd_ == STDOUT_FILENO ? stdout : stderr); }

  int fd_;
  std::string path_;
  int saved_ = -1;
};

// Looked for in the lines without their time fields.
bool has(const std::string& text, const std::string& part) {
  return testing_support::without_log_times(text).find(part) != std::string::npos;
}

TEST(CoreLogTest, ProxyAndLiveLinesReachTheCoresLoggerAndNothingOfTheCoreReachesStandardOutput) {
  Zenthra::initialize();  // the binding's own start lines come before the capture
  LoopbackHttpServer upstream([](const RecordedRequest&) {
    return testing_support::reply(200, std::string(256 * 1024, 'x'), "video/mp4");
  });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string movie_url = "http://127.0.0.1:" + std::to_string(upstream.port()) +
                                "/movie/alice/s3cret/1.mp4?token=t0ken";
  const std::string live_url = "http://127.0.0.1:" + std::to_string(upstream.port()) + "/live/alice/s3cret/1203.ts";
  const std::string origin = "http://127.0.0.1:" + std::to_string(upstream.port());

  std::string out;
  std::string err;
  {
    StreamToFile captured_out(STDOUT_FILENO, dir.filePath("stdout.txt").toStdString());
    StreamToFile captured_err(STDERR_FILENO, dir.filePath("stderr.txt").toStdString());
    ZenthraBindings::open("libzenthra.so");  // the table's own lines at its entry
    VodProxy proxy(dir.filePath("cache"), VodProxy::configuration(dir.filePath("cache"), QString(), "Small", ""));
    const QJsonObject prepared =
        proxy.prepareMedia(std::nullopt, "movie_1", QString::fromStdString(movie_url), 0);
    QProcess curl;
    curl.start("curl", {"-s", "-o", "/dev/null", "-r", "0-1023", "--max-time", "30",
                        prepared.value("local_url").toString()});
    ASSERT_TRUE(curl.waitForFinished(60000));
    ASSERT_TRUE(proxy.iptvStartUrl(7, 1203, QString::fromStdString(live_url)).has_value());
    Zenthra::bindings()->vod_proxy_set_platform_callbacks(proxy.handle(), nullptr, nullptr);
    Zenthra::bindings()->vod_proxy_register_management_api(proxy.handle(), nullptr, nullptr, nullptr, nullptr);

    EXPECT_TRUE(testing_support::wait_until(
        [&] {
          const std::string text = captured_err.text();
          return has(text, "[INFO][VodProxy] [movie_1] [Media] Request: 0-1023\n") &&
                 has(text, "[INFO][IPTV] [7_1203][StreamEngine] Session started");
        },
        30000))
        << captured_err.text();
    proxy.dispose();
    out = captured_out.text();
    err = captured_err.text();
  }

  // The proxy's own lines, its live sessions' records and the table's
  // diagnostic lines, each at its level, with the URLs cut to their origin.
  EXPECT_TRUE(has(err, "[INFO][VodProxy] Config parsed: max_http_retries=")) << err;
  EXPECT_TRUE(has(err, "[INFO][VodProxy] [VodProxy] Started on http://127.0.0.1:")) << err;
  EXPECT_TRUE(has(err, "[INFO][VodProxy] [Core] IPTV Start Proxy with URL: provider=7, channel=1203, url=" +
                           origin + "\n"))
      << err;
  EXPECT_TRUE(has(err, "[INFO][IPTV] [7_1203][IptvContext] Context created for URL: " + origin + "\n")) << err;
  EXPECT_TRUE(has(err, "[INFO][vyk_api] ABI version check: requested=")) << err;
  EXPECT_TRUE(has(err, "[INFO][vod_proxy_api] set_platform_callbacks clear proxy=")) << err;
  EXPECT_TRUE(has(err, "[WARN][vyk_api] vod_proxy_register_management_api skipped")) << err;
  for (const char* secret : {"alice", "s3cret", "t0ken"}) {
    EXPECT_FALSE(has(err, secret)) << secret << " in " << err;
    EXPECT_FALSE(has(out, secret)) << secret << " in " << out;
  }
  EXPECT_EQ(out, "");
}

// The binding's lines: on standard error in the sink's format before the
// core's table is open, through the core's sink (which prints them on
// standard output, folded and masked) once it is; masked and cut either way.
TEST(CoreLogTest, TheBindingsLinesHaveTheOneFormatBeforeAndAfterTheCoreIsOpen) {
  Zenthra::initialize();
  const QString secret = QStringLiteral("fetch http://alice:s3cret@127.0.0.1:9/live/alice/s3cret/1.ts");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::string out;
  std::string err;
  {
    StreamToFile captured_out(STDOUT_FILENO, dir.filePath("stdout.txt").toStdString());
    StreamToFile captured_err(STDERR_FILENO, dir.filePath("stderr.txt").toStdString());
    setBindingLogTable(nullptr);
    bindingLog(VykLogLevel::warn, QStringLiteral("before ") + secret);
    bindingLog(VykLogLevel::info, QString(3000, QLatin1Char('n')));
    setBindingLogTable(&Zenthra::bindings().table());
    bindingLog(VykLogLevel::info, QStringLiteral("after ") + secret);
    out = captured_out.text();
    err = captured_err.text();
  }
  EXPECT_EQ(err, "[WARN][Zenthra] before fetch http://***:***@127.0.0.1:9/live/***/***/1.ts\n"
                 "[INFO][Zenthra] " + std::string(2048, 'n') + "... (952 more bytes)\n");
  // The sink may first count a fold of an earlier test's line.
  EXPECT_TRUE(has(out, "[INFO][Zenthra] after fetch http://***:***@127.0.0.1:9/live/***/***/1.ts\n")) << out;
  EXPECT_FALSE(has(out, "s3cret")) << out;
}

}  // namespace
}  // namespace zenthra
