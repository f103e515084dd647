// The window's local server with the real core on loopback: one start for
// every caller, a probe that finds no management API fails the start and
// leaves no port open, the passcode copy, live sessions that ffprobe decodes,
// catalogue movies and registered media served in ranges.
#include <gtest/gtest.h>

#include <mutex>

#include <QJsonArray>
#include <QSet>
#include <QFile>
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>

#include "services/hls_answer_probe.h"
#include "services/local_vod_proxy_manager.h"
#include "services/management_api_probe.h"
#include "services/native_event_listener.h"
#include "state/globals.h"
#include "stores/native_content_store.h"
#include "stores/native_settings_store.h"
#include "support/command_run.h"
#include "support/live_ts_relay.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "ui_support/worker_test_support.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/content_store.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/settings_store.h"

namespace app {
namespace {

using testing::errorOf;
using testing::valueOf;
using testing_support::run_command;

// Gives each test its own temporary directory, window context and captured log. The manager under
// test runs the real server, so what a test proves comes from three outside views: the futures'
// results, the log lines counted by countLines and the listening sockets found by portOpen.
class LocalVodProxyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Set before the context and the preferences are made, so that code resolving the XDG data and
    // cache folders from here on lands in this test's temporary directory.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
    ASSERT_TRUE(zenthra::NativeCatalogParser::instance().initialize());
    // The observer captures the shared pointer by value and so keeps the list alive for itself.
    // The mutex lets a line arrive from another thread while a test is counting.
    setLoggerObserverForTesting([lines = lines_](char, const QString&, const QString& line) {
      std::lock_guard lock(lines->mutex);
      lines->all.push_back(line);
    });
    context = std::make_unique<toolkit::WindowContext>(&root);
    Globals& g = globals(*context);
    g.prefs = Preferences::open(dir.filePath("prefs.json"));
    // A start needs this key: without it ensureProxy fails with "Cache base path not set", as a
    // test below shows by removing it.
    valueOf(g.prefs->setString("cache_base_path", preferredCacheBasePath()));
  }
  // The order matters: the manager is reached through the context, so it is disposed before the
  // context goes, and the log observer is removed last so that lines written during the shutdown
  // still find it. The null check covers a SetUp that stopped at a failed assertion before the
  // context was made.
  void TearDown() override {
    if (context) LocalVodProxyManager::instance(*context).dispose();
    context.reset();
    setLoggerObserverForTesting(nullptr);
  }

  LocalVodProxyManager& manager() { return LocalVodProxyManager::instance(*context); }
  // Counts lines that hold the text, not occurrences: contains() adds 0 or 1 for each line, so a
  // line naming the text twice still counts once.
  int countLines(const QString& part) const {
    std::lock_guard lock(lines_->mutex);
    int n = 0;
    for (const QString& line : lines_->all) n += line.contains(part);
    return n;
  }
  // Whether this process still listens on the port. Other tests running in
  // parallel may open the same port number at any moment, so only our own
  // sockets count: the listening sockets of the port (/proc/net/tcp and tcp6)
  // matched against this process's descriptors.
  static bool portOpen(int port) {
    // Inode numbers of sockets that listen on this port, whichever process owns them; the second
    // half of the function looks for one of them among our own descriptors.
    QSet<QString> inodes;
    // A listener on an IPv6 address is listed only in tcp6, so both tables are read. A table that
    // cannot be opened is skipped rather than treated as an error.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      QFile file(QString::fromLatin1(table));
      if (!file.open(QIODevice::ReadOnly)) continue;
      file.readLine();  // the heading
      while (!file.atEnd()) {
        // The columns are padded with varying blanks; simplified() reduces them to single ones so
        // that the indices hold: 1 is the local address, 3 the state and 9 the inode.
        const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(' ');
        if (fields.size() < 10 || fields[3] != QLatin1String("0A")) continue;  // LISTEN only
        // The address is written in hexadecimal, as in "0100007F:1F90": the part after the last
        // colon is 1F90, which is port 8080.
        if (fields[1].section(':', -1).toInt(nullptr, 16) == port) inodes.insert(fields[9]);
      }
    }
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    // The links of sockets point to names that are no real paths, and QDir lists such dangling
    // links only when QDir::System is given. Without that flag no socket would be found and the
    // port would look closed at any time.
    for (const QString& name : descriptors.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
      // Qt turns the link's text into an absolute path, for example "/proc/self/fd/socket:[4711]",
      // hence the comparison of the end only. The brackets keep inode 711 from matching 4711.
      const QString target = QFile::symLinkTarget(descriptors.filePath(name));
      for (const QString& inode : inodes) {
        if (target.endsWith(QStringLiteral("socket:[") + inode + ']')) return true;
      }
    }
    return false;
  }
  QString contentDbPath() const { return applicationSupportDir() + "/native/catalog_native_v2.sqlite"; }
  // `curl -r` of a URL of the proxy: the body, or "" when it failed.
  static std::string ranged(const QString& url, const char* range) {
    // With -f an HTTP error status makes curl exit with a failure, so an error page is never taken
    // for the bytes of the file. The quotes keep the shell from reading characters such as & in
    // the URL.
    const auto run = run_command(std::string("curl -sf --max-time 20 -r ") + range + " '" + url.toStdString() + "'");
    return run.status == 0 ? run.output : std::string();
  }

  // Members are destroyed in reverse order of declaration: the context goes before its root
  // widget, and the directory with the databases goes after both.
  QTemporaryDir dir;
  QWidget root;
  std::unique_ptr<toolkit::WindowContext> context;

 private:
  // Held through a shared pointer because the fixture and the installed log observer both use it.
  struct Lines {
    std::mutex mutex;
    QStringList all;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

// The second call is made before the first result is awaited, so it meets a start still under way,
// and the third one meets a finished start. Equal ports alone would not prove a single start; the
// log lines counted once do.
TEST_F(LocalVodProxyManagerTest, TwoCallersShareOneStartAndTheEventListenerJoinsTheServer) {
  toolkit::Future<int> first = manager().ensureProxy();
  toolkit::Future<int> second = manager().ensureProxy();
  const int port = valueOf(first);
  EXPECT_GT(port, 0);
  EXPECT_EQ(valueOf(second), port);
  EXPECT_EQ(valueOf(manager().ensureProxy()), port);
  EXPECT_EQ(countLines("LocalVodProxyManager: startProxy nativeStart="), 1);
  EXPECT_EQ(countLines("[NativeVodProxy] Management API probe OK"), 1);
  EXPECT_EQ(countLines(QStringLiteral("LocalVodProxyManager: Proxy ready on http://127.0.0.1:%1").arg(port)), 1);
  NativeEventListener& events = NativeEventListener::instance(*context);
  // The listener connects in its own time after the server is ready, so the test runs the event
  // loop for up to 20 s instead of checking at once.
  EXPECT_TRUE(toolkit::testing::run_until([&] { return events.isConnected(); }, 20000));
  EXPECT_EQ(events.port(), port);
  EXPECT_TRUE(portOpen(port));

  // The result is awaited because the checks below need the shutdown to be finished: no proxy, a
  // listener whose port is back to 0, and no listening socket left in this process.
  valueOf(manager().dispose());
  EXPECT_EQ(manager().proxy(), nullptr);
  EXPECT_EQ(events.port(), 0);
  EXPECT_FALSE(portOpen(port));
  valueOf(manager().dispose());  // a second dispose does nothing
}

// Covers both refusals of the probe with the real server running behind it, then starts the same
// manager again to show that a failed start leaves it usable.
TEST_F(LocalVodProxyManagerTest, AProbeAnswered404OrHtmlFailsTheStartAndLeavesNoPortOpen) {
  struct Case {
    int status;
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {404, R"({"error":"Not Found"})", "returned 404 on port "},
      {200, "<!DOCTYPE html><html><body>It works</body></html>", "returned non-JSON response (status=200"},
  };
  for (const Case& c : cases) {
    testing_support::LoopbackHttpServer other(
        [&c](const testing_support::RecordedRequest&) { return testing_support::reply(c.status, c.body); });
    int probed = 0;
    // The probe lambda captures this by reference and reads it when called, so flipping it later
    // lets the same manager's next start reach the real server.
    bool answerAsTheCore = false;
    toolkit::RestClient& rest = context->rest();
    LocalVodProxyManager::Options options;
    // The probe of the real server, pointed at a server that is not the management API.
    options.probe = [&](int port) {
      probed = port;
      return assertManagementApiReady(rest, answerAsTheCore ? port : other.port());
    };
    LocalVodProxyManager local(*context, options);
    const std::string error = errorOf(local.ensureProxy());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A zero would mean that the probe was never called, and the check of the closed port below
    // would then prove nothing.
    ASSERT_GT(probed, 0);
    EXPECT_EQ(local.proxy(), nullptr);
    EXPECT_FALSE(portOpen(probed)) << c.status;

    answerAsTheCore = true;  // the next request starts afresh
    EXPECT_GT(valueOf(local.ensureProxy()), 0);
    valueOf(local.dispose());
  }
}

// Two ways for a start to end early: before anything runs, for want of the cache path, and in the
// middle, when the manager is disposed from inside its own probe.
TEST_F(LocalVodProxyManagerTest, AStartFailedAtOnceOrDisposedMidwayLeavesNothingAndTheNextCallStartsAgain) {
  Globals& g = globals(*context);
  valueOf(g.prefs->remove("cache_base_path"));
  EXPECT_EQ(errorOf(manager().ensureProxy()), "Cache base path not set");
  valueOf(g.prefs->setString("cache_base_path", preferredCacheBasePath()));

  int probed = 0;
  // The probe has to name the manager that is built from the options holding it, so it goes
  // through this pointer. It is set before ensureProxy, the first moment at which the probe can
  // run.
  LocalVodProxyManager* self = nullptr;
  LocalVodProxyManager::Options options;
  options.probe = [&](int port) {
    probed = port;
    self->dispose();  // the window goes away while the start is under way
    // The probe itself reports success, so the error expected below can come only from the dispose
    // and not from a refused probe.
    return toolkit::Future<toolkit::Done>::ready({});
  };
  LocalVodProxyManager local(*context, options);
  self = &local;
  // errorOf answers "<no error>" for a future that completed, so this accepts any error text and
  // rejects a success.
  EXPECT_NE(errorOf(local.ensureProxy()), "<no error>");
  ASSERT_GT(probed, 0);
  EXPECT_EQ(local.proxy(), nullptr);
  EXPECT_FALSE(portOpen(probed));

  // This is the window's own manager, not `local`: its first call failed for the missing path, and
  // with the path back it starts.
  EXPECT_GT(valueOf(manager().ensureProxy()), 0);
}

// The passcode is set before each start, and the settings store is read after it. Both key
// spellings are checked because the value is expected under each of them.
TEST_F(LocalVodProxyManagerTest, APasscodeReachesTheSettingsStoreUnlessItIsBlank) {
  Globals& g = globals(*context);
  g.setWebServerPassword(QStringLiteral("s3cret"));
  valueOf(manager().ensureProxy());
  // The shared pointer is kept across the dispose below, so the second round reads through the
  // same store object as the first.
  std::shared_ptr<zenthra::SettingsStore> settings = NativeSettingsStore::instance(*context).store;
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->get("web_server_password", ""), "s3cret");
  EXPECT_EQ(settings->get("webServerPassword", ""), "s3cret");

  valueOf(manager().dispose());
  // Three blanks count as no passcode: the restart must leave the earlier "s3cret" under both keys
  // and not overwrite it with blanks or an empty text.
  g.setWebServerPassword(QStringLiteral("   "));
  valueOf(manager().ensureProxy());
  EXPECT_EQ(settings->get("web_server_password", ""), "s3cret");
  EXPECT_EQ(settings->get("webServerPassword", ""), "s3cret");
}

// Follows a live stream from a real transport stream source through the proxy to a decoder. The
// provider is in no catalogue, so the session can rest only on the URL that is passed in.
TEST_F(LocalVodProxyManagerTest, ALiveSessionOfAnUnknownProviderDecodesInFfprobe) {
  // A constant 8 Mbit/s, so the proxy's start-up buffer fills in about a second.
  testing_support::LiveTsRelay channel(
      "-re -f lavfi -i testsrc=size=320x240:rate=25 -c:v mpeg2video -b:v 6M -minrate 6M -maxrate 6M -bufsize 2M -g 25",
      "-muxrate 8M");
  // Transport stream packets are 188 bytes long, so this waits for 200 packets, 37,600 bytes, and
  // the upstream is known to deliver before the proxy asks it.
  ASSERT_TRUE(channel.wait_for_bytes(188 * 200, 30000));
  const int port = valueOf(manager().ensureProxy());
  const QString name = QStringLiteral("Nowhere TV");
  // A loopback upstream on another port is not the proxy, whatever its text holds.
  const QString upstream = QString::fromStdString(channel.url("/channel.ts?via=localhost"));
  const std::optional<QString> local = valueOf(manager().prepareLiveStream(5, name, upstream));
  ASSERT_TRUE(local.has_value());
  // The path is /live/<provider id>/<stream id>. The id of a provider without a catalogue entry is
  // derived from its name, and 5 is the stream id passed above.
  EXPECT_EQ(*local, QStringLiteral("http://127.0.0.1:%1/live/%2/5").arg(port).arg(unknownProviderId(name)));
  // The value of -rw_timeout is in microseconds, so a stalled read gives up after 20 s, and the
  // outer timeout ends the whole command after 60 s.
  const auto probe = run_command("timeout 60 ffprobe -v error -rw_timeout 20000000 -show_entries stream=codec_name "
                                 "-of csv=p=0 '" + local->toStdString() + "'");
  // The session's log is named by provider and stream joined with an underscore. GoogleTest
  // evaluates a streamed message only on failure, so the log is fetched only when the codec is
  // missing from the output.
  const QString sessionLog = QStringLiteral("http://127.0.0.1:%1/debug/live/%2_5/logs").arg(port).arg(unknownProviderId(name));
  EXPECT_EQ(probe.status, 0);
  EXPECT_NE(probe.output.find("mpeg2video"), std::string::npos)
      << probe.output << run_command("curl -s --max-time 5 '" + sessionLog.toStdString() + "'").output;

  // The proxy's own URL comes back as it is; no URL needs a known provider.
  EXPECT_EQ(valueOf(manager().prepareLiveStream(5, name, *local)), local);
  EXPECT_EQ(countLines("URL is already a proxy URL, returning as is: "), 1);
  // Without a URL the provider has to be looked up by name. Not finding it is an empty answer, not
  // a failed future, and leaves one log line.
  EXPECT_EQ(valueOf(manager().prepareLiveStream(5, name)), std::nullopt);
  EXPECT_EQ(countLines("LocalVodProxyManager: Provider not found in DB: Nowhere TV"), 1);
}

// Goes through the two ways to a file: a catalogue movie addressed by provider and stream id, and
// a media registered by its URL. Ranges read through the proxy are compared with the bytes of the
// file on disk.
TEST_F(LocalVodProxyManagerTest, CatalogueMoviesAndRegisteredMediaAreServedInRanges) {
  testing_support::ScopedTempDir media("proxy-ui-movie");
  const std::string file = media.file("film.mp4");
  ASSERT_EQ(run_command("timeout 60 ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v mpeg4 "
                        "-movflags +faststart " + file)
                .status,
            0);
  const std::string bytes = testing_support::read_file(file);
  // More than 1000 bytes are needed for the range 1000-1099 below; std::string::substr throws when
  // its start lies beyond the end.
  ASSERT_GT(bytes.size(), 1000u);
  testing_support::LoopbackHttpServer upstream(
      [file](const testing_support::RecordedRequest& request) { return testing_support::serve_file(request, file); });

  const int port = valueOf(manager().ensureProxy());
  std::shared_ptr<zenthra::ContentStore> content = NativeContentStore::instance(*context).store;
  ASSERT_TRUE(content);
  // The databases are new in this test, and the movie row below as well as the expected path
  // /movie/1/7 count on this first provider getting the id 1.
  content->syncProviders(QJsonArray{QJsonObject{{"name", "Panel"},
                                                {"type", "xtream"},
                                                {"url", QString::fromStdString(upstream.url("/"))},
                                                {"username", "user"},
                                                {"password", "pw"}}});
  content->executeQuery("INSERT INTO vod(provider_id, stream_id, name, container_extension) "
                        "VALUES(1, 7, 'Film', 'mp4')");
  // The provider id comes from the window's worker on the same databases.
  const QString base = preferredCacheBasePath();
  EXPECT_EQ(valueOf(NativeWorker::instance(*context).execute(
                NativeWorkerAction::initStores,
                {{"epgDbPath", base + "/native/epg_native_v2.sqlite"},
                 {"contentDbPath", contentDbPath()},
                 {"historyDbPath", applicationSupportDir() + "/history.sqlite"},
                 {"settingsDbPath", applicationSupportDir() + "/native/settings_native_v2.sqlite"}})),
            QVariant(true));

  const std::optional<QString> movie = valueOf(manager().prepareVodStream("Panel", "7", "movie"));
  ASSERT_EQ(movie, QStringLiteral("http://127.0.0.1:%1/movie/1/7").arg(port));
  // Both ends of an HTTP range are included, so 100-199 is 100 bytes and equals substr(100, 100).
  // In the same way 0-0 below is one byte, the shortest range there is.
  EXPECT_EQ(ranged(*movie, "100-199"), bytes.substr(100, 100));
  EXPECT_EQ(ranged(*movie, "0-0"), bytes.substr(0, 1));
  // An unknown provider gives an empty answer rather than a failure, as with live streams.
  EXPECT_EQ(valueOf(manager().prepareVodStream("Nobody", "7", "movie")), std::nullopt);

  // The upstream serves the same film for whatever path is asked, so this address can differ from
  // the catalogue movie's and still be compared with the same bytes.
  const QString origin = QString::fromStdString(upstream.url("/files/film.mp4"));
  const auto first = valueOf(manager().prepareForPlayback(std::nullopt, MediaType::mp4, origin));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->mediaId, stableMediaId(std::nullopt, MediaType::mp4, origin));
  EXPECT_EQ(first->port, port);
  EXPECT_EQ(ranged(first->localUrl, "1000-1099"), bytes.substr(1000, 100));
  // Absent headers and an empty header map have to name the same media. If they gave two ids, one
  // film would be registered twice under different local addresses.
  const auto again = valueOf(manager().prepareForPlayback(MediaHeaders{}, MediaType::mp4, origin));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->mediaId, first->mediaId);
  ASSERT_TRUE(manager().registeredMedia(first->mediaId).has_value());
  EXPECT_EQ(manager().registeredMedia(first->mediaId)->headers, MediaHeaders{});

  // Awaited before the snapshot is taken, so that the cached bytes are counted after the priming
  // has ended.
  valueOf(manager().primeInitialSeek(first->mediaId, 1000));
  const auto snapshot = valueOf(manager().cacheSnapshotFor(first->mediaId));
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_GT(snapshot->totalCachedBytes(), 0);

  Globals& g = globals(*context);
  // The released media is made the window's current one first, to show that the release also
  // clears that reference and not just the registration.
  g.setCurrentLocalProxyMediaId(first->mediaId);
  manager().releaseMedia(first->mediaId);
  EXPECT_FALSE(manager().registeredMedia(first->mediaId).has_value());
  EXPECT_EQ(g.currentLocalProxyMediaId(), std::nullopt);
}

// An HLS movie as ffmpeg writes it: a playlist naming its segments relative
// to itself. Registered as HLS, the player's requests for the segments reach
// the upstream's segments through the proxy, and ffprobe decodes every
// frame; the probe tells such an answer from a file behind any address.
TEST_F(LocalVodProxyManagerTest, AnHlsMovieWithRelativeSegmentsDecodesWholeThroughTheProxy) {
  testing_support::ScopedTempDir media("proxy-ui-hls");
  // Six seconds at 25 frames a second are the 150 frames counted below. A key frame every 25
  // frames lets ffmpeg cut exactly at 2 s, which gives three segments.
  ASSERT_EQ(run_command("timeout 60 ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 6 -c:v mpeg2video "
                        "-g 25 -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_filename '" +
                        media.file("seg_%03d.ts") + "' '" + media.file("index.m3u8") + "'")
                .status,
            0);
  // The line break directly before the name shows that the playlist names its segments without a
  // folder or host, which is the case this test is about.
  ASSERT_NE(testing_support::read_file(media.file("index.m3u8")).find("\nseg_000.ts"), std::string::npos);
  const std::string folder = media.file("");
  testing_support::LoopbackHttpServer upstream([folder](const testing_support::RecordedRequest& request) {
    // Cuts off the query. Without a question mark find() gives npos, and substr then returns the
    // whole target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    // The panel's movie address is a playlist whatever its name says.
    if (path == "/movie/u/p/9.mp4" || path == "/vod/9/index.m3u8") {
      testing_support::CannedResponse answer = testing_support::serve_file(request, folder + "/index.m3u8");
      // The same playlist goes out under two types: one that names it as HLS, and plain text,
      // where only the body can give it away.
      answer.content_type = path == "/vod/9/index.m3u8" ? "application/vnd.apple.mpegurl" : "text/plain";
      return answer;
    }
    if (path.rfind("/vod/9/", 0) == 0 || path.rfind("/movie/u/p/", 0) == 0) {
      // Only the last part of the path picks the file, so /vod/9/seg_000.ts and
      // /movie/u/p/seg_000.ts give the same segment.
      return testing_support::serve_file(request, folder + "/" + path.substr(path.rfind('/') + 1));
    }
    // The body starts like a playlist on purpose: for the probe below, the status has to outweigh
    // the first line.
    return testing_support::reply(404, "#EXTM3U\n");
  });
  ASSERT_TRUE(valueOf(manager().ensureProxy()) > 0);

  const QString origin = QString::fromStdString(upstream.url("/vod/9/index.m3u8"));
  const auto movie = valueOf(manager().prepareForPlayback(std::nullopt, MediaType::hls, origin));
  ASSERT_TRUE(movie.has_value());
  EXPECT_EQ(movie->mediaId, stableMediaId(std::nullopt, MediaType::hls, origin));
  EXPECT_TRUE(movie->localUrl.endsWith("/hls/" + movie->mediaId + "/master.m3u8")) << movie->localUrl.toStdString();
  // With -count_frames ffprobe decodes the stream to its end, so a segment that did not arrive
  // shows up as fewer than 150 frames.
  const auto frames = run_command("timeout 60 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" + movie->localUrl.toStdString() + "'");
  EXPECT_EQ(frames.status, 0) << frames.output;
  // One line a program ("150,"): the first names the video stream.
  EXPECT_EQ(QString::fromStdString(frames.output).trimmed().section('\n', 0, 0).section(',', 0, 0).toInt(), 150)
      << frames.output;
  // Priming byte ranges has no meaning for it and fails nothing.
  valueOf(manager().primeInitialSeek(movie->mediaId, 4000));
  EXPECT_EQ(countLines("primeInitialSeek failed"), 0);

  struct Case {
    const char* path;
    bool hls;
  };
  for (const Case& c : std::initializer_list<Case>{{"/vod/9/index.m3u8", true},   // by its Content-Type
                                                   {"/movie/u/p/9.mp4", true},    // by its first line
                                                   {"/vod/9/seg_000.ts", false},  // a media file
                                                   {"/missing", false}}) {        // a playlist-like 404
    // The headers go along as they would for a panel that wants them; this upstream ignores them.
    EXPECT_EQ(valueOf(probeHlsAnswer(QString::fromStdString(upstream.url(c.path)), MediaHeaders{{"X-Token", "t"}})),
              c.hls)
        << c.path;
  }
  // An address that is not HTTP is answered with false, not with a failed future.
  EXPECT_FALSE(valueOf(probeHlsAnswer(QStringLiteral("file:///etc/hostname"), std::nullopt)));
}

// Checks the decision alone, without a network: a media type known for HLS is enough, and
// otherwise the body has to begin with the playlist tag.
TEST(HlsAnswerTest, ContentTypeOrFirstLineSaySo) {
  struct Case {
    const char* type;
    // A QByteArray because one case begins with zero bytes, at which a plain C string would
    // already end.
    QByteArray first;
    bool hls;
  };
  // The type counts in any letter case and with parameters behind it. A byte order mark and blanks
  // may precede the tag, but "#EXTM3UX" is another word, and a tag further inside a page does not
  // count. The MP4 case passes its length, 4 + 8 = 12, because of the zero bytes, and its literal
  // is split since the f of "ftyp" would otherwise be read as a further hex digit of \x18.
  for (const Case& c : std::initializer_list<Case>{
           {"application/vnd.apple.mpegurl", "", true},
           {"Application/X-MpegURL; charset=utf-8", "", true},
           {"audio/mpegurl", "", true},
           {"text/plain", "#EXTM3U\n#EXT-X-VERSION:3\n", true},
           {"", "\xEF\xBB\xBF  #EXTM3U\r\n", true},
           {"video/mp4", "#EXTM3U", true},
           {"text/plain", "#EXTM3UX\n", false},
           {"video/mp4", QByteArray("\0\0\0\x18" "ftypmp42", 12), false},
           {"text/html", "<html>#EXTM3U", false},
           {"", "", false},
       }) {
    EXPECT_EQ(answerIsHlsPlaylist(QString::fromLatin1(c.type), c.first), c.hls) << c.type << " / " << c.first.toStdString();
  }
}

}  // namespace
}  // namespace app
