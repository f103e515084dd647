// Test fixture, not the product: a UI library that the host tests load as
// "app.so". Each instance asks for its window information, then (when
// ORVEL_FIXTURE_MEDIA names a clip) sets that media, paints a half-transparent
// red rectangle on its view and appends every inbound call and every reply to
// the file named by ORVEL_FIXTURE_LOG, one line each:
//   pid=<pid> instance=<n> <call|reply> <method> <argument or reply>
#include <fcntl.h>
#include <unistd.h>

#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "codec/encodable_value.h"
#include "embedding/app_entry.h"
#include "messenger/method_channel.h"

namespace {

using toolkit::codec::EncodableMap;
using toolkit::codec::MethodReply;

int g_instances = 0;  // numbering only; nothing per window lives here

void append_line(const std::string& text) {
  const char* path = std::getenv("ORVEL_FIXTURE_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = text + "\n";
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

std::string describe_reply(const MethodReply& reply) {
  switch (reply.kind) {
    case MethodReply::Kind::success: return describe(reply.value);
    case MethodReply::Kind::error: return "error " + reply.error.code + " " + reply.error.message;
    case MethodReply::Kind::not_implemented: return "not implemented";
  }
  return "";
}

class HalfTransparentRectangle : public QWidget {
 public:
  explicit HalfTransparentRectangle(QWidget* parent) : QWidget(parent) {
    setObjectName("FixtureRectangle");
    setGeometry(100, 100, 400, 300);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 0, 0, 128));
  }
};

class FixtureInstance {
 public:
  explicit FixtureInstance(const toolkit::embedding::AppStartContext& context)
      : serial_(++g_instances),
        channel_(*context.messenger, "org.orvel.player/communicate"),
        rectangle_(new HalfTransparentRectangle(context.view)) {
    channel_.set_method_call_handler(
        [this](const toolkit::codec::MethodCall& call, toolkit::messaging::MethodResult result) {
          log("call " + call.method + " " + describe(call.arguments));
          result.success();
        });
    channel_.invoke_method("getWindowInfo", {}, [this](const MethodReply& reply) {
      log("reply getWindowInfo " + describe_reply(reply));
      const char* media = std::getenv("ORVEL_FIXTURE_MEDIA");
      if (!media || !*media) return;
      channel_.invoke_method("setMedia", EncodableMap{{"URL", media}, {"isLiveStream", false}},
                             [this](const MethodReply& setMediaReply) {
                               log("reply setMedia " + describe_reply(setMediaReply));
                             });
    });
  }
  ~FixtureInstance() {
    channel_.set_method_call_handler({});
    delete rectangle_.data();
    log("stopped");
  }

 private:
  void log(const std::string& text) {
    append_line("pid=" + std::to_string(getpid()) + " instance=" + std::to_string(serial_) + " " + text);
  }

  int serial_;
  toolkit::messaging::MethodChannel channel_;
  QPointer<QWidget> rectangle_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* vexel_app_start(
    const toolkit::embedding::AppStartContext* context) {
  if (!context || context->abi_version != toolkit::embedding::kAppEntryAbiVersion) return nullptr;
  return new FixtureInstance(*context);
}

extern "C" __attribute__((visibility("default"))) void vexel_app_stop(void* instance) {
  delete static_cast<FixtureInstance*>(instance);
}
