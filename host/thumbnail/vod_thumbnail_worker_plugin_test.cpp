/*
 * Exercises the thumbnail channel end to end: encoded method calls go in through an in-process
 * messenger, and the plugin's replies are decoded and compared. The harness spins the Qt event
 * loop while it waits, because answers are delivered on the GUI thread. Where real pictures are
 * needed, a generated clip is served over loopback HTTP, and its colour tells which moment was
 * grabbed. The tests cover argument checks and the initialize/dispose cycle, the content of
 * grabbed pictures, and destruction while calls are pending.
 */
#include "thumbnail/vod_thumbnail_worker_plugin.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <memory>

#include "host_support/channel/sync_messenger.h"
#include "support/event_loop_wait.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "thumbnail/libvlc_frame_grabber.h"

namespace orvel::vod_thumbnail {
namespace {

using toolkit::codec::describe;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::codec::MethodReply;

// A clip that is red for its first 2.5 seconds and green after, so a picture
// taken at 3 s shows which moment it came from.
struct ClipServer {
  // Runs after the member initialisers below, so `temp` and `clip` already hold the output path
  // when the command is built.
  ClipServer() {
    // The two parts join into 6 seconds at 25 frames per second, with a key frame at least once a
    // second (-g 25). The colour changes at 2.5 s, so grabs at 1 s and 3 s both lie clear of the
    // change.
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=320x180:r=25:d=2.5 -f lavfi -i "
                          "color=c=lime:s=320x180:r=25:d=3.5 -filter_complex '[0][1]concat=n=2:v=1:a=0' "
                          "-c:v libx264 -pix_fmt yuv420p -g 25 -movflags +faststart '" + clip + "'";
    ready = std::system(command.c_str()) == 0;
  }
  // The order of these members matters: `clip` is built from `temp`, and `server`, declared last,
  // is destroyed first, before the path its handler reads.
  testing_support::ScopedTempDir temp{"thumbnail-clip"};
  std::string clip = temp.file("clip.mp4");
  bool ready = false;
  testing_support::LoopbackHttpServer server{[this](const testing_support::RecordedRequest& request) {
    // Any other target gets a 404, which the missing-stream check relies on.
    if (request.target != "/movie/1/42") return testing_support::reply(404, "no such media");
    return testing_support::serve_file(request, clip);
  }};
};

// The messenger is declared before the plugin, so it is destroyed after it, as the plugin
// requires.
struct Harness {
  channel::testing::SyncMessenger messenger;
  std::unique_ptr<VodThumbnailWorkerPlugin> plugin =
      std::make_unique<VodThumbnailWorkerPlugin>(messenger, std::make_unique<LibVlcFrameGrabber>());

  // The reply, waited for on the event loop like the UI would.
  std::optional<MethodReply> call(const std::string& method, const EncodableValue& args = {}) {
    // Shared with the responder, so a reply that comes after the wait has given up still writes to
    // live memory.
    auto reply = std::make_shared<std::optional<MethodReply>>();
    messenger.handlers.at(kThumbnailChannelName)(
        toolkit::codec::encode_method_call({method, args}),
        toolkit::messaging::Responder([reply](toolkit::messaging::Bytes bytes) {
          *reply = toolkit::codec::decode_envelope(bytes);
        }));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a timeout the optional stays empty and text() turns it into "no
    // reply".
    EXPECT_TRUE(toolkit::testing::run_until([&] { return reply->has_value(); }, 60000)) << method;
    return *reply;
  }
  // Flattens each outcome to one string, so a single comparison checks both the kind of reply and
  // its content.
  std::string text(const std::string& method, const EncodableValue& args = {}) {
    auto reply = call(method, args);
    if (!reply) return "no reply";
    if (reply->kind == MethodReply::Kind::error) return "error " + reply->error.code + "|" + reply->error.message;
    if (reply->kind == MethodReply::Kind::not_implemented) return "not implemented";
    return describe(reply->value);
  }
};

// The default of 3.0 s falls in the green part, and 160x90 is exactly half the clip's 320x180, so
// scaling does not distort it.
EncodableMap frame_args(const std::string& url, double seconds = 3.0) {
  return {{"mediaId", "42"}, {"proxyUrl", url}, {"timeSeconds", seconds}, {"width", 160}, {"height", 90}};
}

TEST(VodThumbnailWorker, AnswersArgumentErrorsAndTheLifecycle) {
  Harness h;
  // A well-formed local address, used here only while the worker is uninitialized, so nothing has
  // to listen on it.
  const std::string local = "http://127.0.0.1:9/movie/1/42";
  EXPECT_EQ(h.text("getFrame", frame_args(local)), R"({"success":false,"error":"Worker not initialized"})");
  EncodableMap noHeight = frame_args(local);
  // Replaces the whole map to leave out height; a missing key has a different message from a value
  // of the wrong type.
  noHeight = {{"mediaId", "42"}, {"proxyUrl", local}, {"timeSeconds", 3.0}, {"width", 160}};
  EXPECT_EQ(h.text("getFrame", noHeight), "error INVALID_ARGS|Missing required arguments");
  EXPECT_EQ(h.text("getFrame", "not a map"), "error INVALID_ARGS|Invalid arguments");
  EncodableMap wrongKind = frame_args(local);
  // Here mediaId is an integer instead of a string, with all keys present.
  wrongKind = {{"mediaId", 42}, {"proxyUrl", local}, {"timeSeconds", 3.0}, {"width", 160}, {"height", 90}};
  EXPECT_EQ(h.text("getFrame", wrongKind), "error INVALID_ARGS|Invalid arguments");
  EXPECT_EQ(h.text("grabAll"), "not implemented");
  EXPECT_EQ(h.text("dispose"), "null") << "dispose before initialize releases nothing";

  ASSERT_EQ(h.text("initialize"), "true");
  EXPECT_EQ(h.text("initialize"), "true");
  // Nothing but the local server is ever opened.
  for (const char* url : {"http://10.0.0.1:8080/movie/1/42", "file:///etc/passwd", "https://127.0.0.1:9/x",
                          "http://user:pw@127.0.0.1:9/x", "http://127.0.0.1/x"}) {
    // Each URL breaks one condition: a non-loopback host, the file scheme, https, user
    // information, or no port. The refusal is a normal reply with success false, not a channel
    // error.
    EXPECT_EQ(h.text("getFrame", frame_args(url)), R"({"success":false,"error":"Failed to create media"})") << url;
  }
  EXPECT_EQ(h.text("dispose"), "null");
  // After dispose the worker is back in its first state and refuses grabs until initialized again.
  EXPECT_EQ(h.text("getFrame", frame_args(local)), R"({"success":false,"error":"Worker not initialized"})");
}

TEST(VodThumbnailWorker, GrabsThePictureAtTheTimeAsJpegOffTheGuiThread) {
  ClipServer clip;
  ASSERT_TRUE(clip.ready) << "ffmpeg could not make the clip";
  Harness h;
  ASSERT_EQ(h.text("initialize"), "true");

  struct Moment {
    double seconds;
    bool green;
  };
  // The later moment comes first, so the second grab also shows that an earlier position works on
  // the same grabber.
  for (Moment moment : {Moment{3.0, true}, Moment{1.0, false}}) {
    SCOPED_TRACE(moment.seconds);
    auto reply = h.call("getFrame", frame_args(clip.server.url("/movie/1/42"), moment.seconds));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->kind, MethodReply::Kind::success);
    const auto& map = std::get<EncodableMap>(reply->value);
    // Checked before "bytes" is read, since a failure reply carries "error" in its place.
    ASSERT_EQ(describe(*map.find("success")), "true") << describe(reply->value);
    const auto& bytes = std::get<std::vector<uint8_t>>(*map.find("bytes"));
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8) << "a JPEG";
    QImage picture = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "JPG");
    ASSERT_EQ(picture.size(), QSize(160, 90));
    // The centre pixel of the 160x90 picture. The limits of 180 and 80 leave room for the colour
    // shifts of lossy video and JPEG coding.
    QColor centre = picture.pixelColor(80, 45);
    if (moment.green) {
      EXPECT_GT(centre.green(), 180) << centre.name().toStdString();
      EXPECT_LT(centre.red(), 80) << "a picture from before 2.5 s would be red";
    } else {
      EXPECT_GT(centre.red(), 180) << centre.name().toStdString();
      EXPECT_LT(centre.green(), 80);
    }
  }

  // A missing stream ends as a failed grab, not a hang.
  EXPECT_EQ(h.text("getFrame", frame_args(clip.server.url("/movie/1/404"))),
            R"({"success":false,"error":"Snapshot failed"})");
}

TEST(VodThumbnailWorker, DestroyingWithCallsQueuedAnswersThem) {
  ClipServer clip;
  ASSERT_TRUE(clip.ready);
  Harness h;
  std::vector<std::string> answers;
  for (const char* method : {"initialize", "getFrame", "getFrame"}) {
    EncodableValue args = std::string(method) == "getFrame" ? EncodableValue(frame_args(clip.server.url("/movie/1/42")))
                                                            : EncodableValue();
    // Sent without running the event loop between calls, so no answer posted to the GUI thread can
    // arrive before the plugin is destroyed.
    h.messenger.handlers.at(kThumbnailChannelName)(
        toolkit::codec::encode_method_call({method, args}),
        toolkit::messaging::Responder([&answers](toolkit::messaging::Bytes) { answers.push_back("answered"); }));
  }
  h.plugin.reset();
  // Delivers whatever is still posted, so a call answered a second time would push the count above
  // three.
  QCoreApplication::processEvents();
  EXPECT_EQ(answers.size(), 3u) << "each call answered once, the queued ones too";
  EXPECT_TRUE(h.messenger.handlers.empty()) << "the channel's handler is removed";
}

}  // namespace
}  // namespace orvel::vod_thumbnail
