// orvel_bench_video_output URL TILES SECONDS
// The window's video path as the program runs it: a frameless 1920x1080
// window, the video layer at the bottom and a transparent layer above it (as
// the UI is), playing URL alone (TILES 1) or as four multiview tiles. Waits
// until every surface shows pictures, prints "ready", then after SECONDS
// prints one line per surface: "surface N shown DISPLAYED" (pictures LibVLC
// handed to the surface in that time) and the video output that ran.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "video_widget_host.h"
#include "vlc_player.h"

namespace {

// Stands for the UI layer: paints a small caption and leaves the rest see-through.
class OverlayLayer : public QWidget {
 public:
  explicit OverlayLayer(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(40, 40, 360, 60), QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(QRect(40, 40, 360, 60), Qt::AlignCenter, "Live channel");
  }
};

std::vector<std::shared_ptr<orvel::player::VideoFrameBuffer>> Buffers(orvel::player::VLCPlayer& player) {
  std::vector<std::shared_ptr<orvel::player::VideoFrameBuffer>> out;
  if (player.isMultiViewMode()) {
    for (const auto& tile : player.tiles()) out.push_back(tile.frames);
  } else if (player.videoSurface()) {
    out.push_back(player.videoSurface()->frameBuffer());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s URL TILES SECONDS\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const int tiles = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setGeometry(0, 0, 1920, 1080);
  auto* video = new orvel::player::VideoWidgetHost(&window);
  video->setGeometry(window.rect());
  auto* overlay = new OverlayLayer(&window);
  overlay->setGeometry(window.rect());
  orvel::player::VLCPlayer player;
  if (!player.Initialize(video, {"--aout=adummy", "--quiet"})) return 1;
  player.Resize(0, 0, 1920, 1080);
  overlay->raise();
  window.show();
  if (!player.SetMedia(url, "Live", 1000, 0, true, false, false)) return 1;
  if (tiles > 1) {
    player.EnableMultiView();
    for (int i = 1; i < tiles; ++i) player.MvAddStream(url, "Live " + std::to_string(i));
  }
  std::vector<uint64_t> start;
  QElapsedTimer waited;
  waited.start();
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto buffers = Buffers(player);
    if (start.empty()) {
      bool all = static_cast<int>(buffers.size()) == tiles;
      for (const auto& b : buffers) all = all && b && b->displayedFrames() > 10;
      if (!all) {
        if (waited.elapsed() > 60000) {
          std::fprintf(stderr, "no pictures within 60 s\n");
          app.exit(1);
        }
        return;
      }
      for (const auto& b : buffers) start.push_back(b->displayedFrames());
      std::printf("ready output %s\n", orvel::player::VideoOutputName(video->output()));
      std::fflush(stdout);
      QTimer::singleShot(seconds * 1000, [&] {
        auto now = Buffers(player);
        for (size_t i = 0; i < now.size() && i < start.size(); ++i)
          std::printf("surface %zu shown %llu\n", i,
                      static_cast<unsigned long long>(now[i]->displayedFrames() - start[i]));
        std::fflush(stdout);
        app.exit(0);
      });
    }
  });
  poll.start();
  const int code = app.exec();
  player.StopInternal(true);
  return code;
}
