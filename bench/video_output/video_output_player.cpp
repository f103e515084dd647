// orvel_bench_video_output URL TILES WARM_UP SECONDS
// The window's video path as the program runs it: a frameless 1920x1080
// window, the video layer at the bottom and a transparent layer above it (as
// the UI is), playing URL alone (TILES 1) or as four multiview tiles. Once
// every surface shows pictures it prints "ready output NAME" (the video
// output that runs); WARM_UP seconds later "mark", SECONDS later "end", then
// one line per surface: "surface N shown DISPLAYED painted UPLOADS", the
// pictures LibVLC handed to the surface between mark and end and, on the
// GPU path, the distinct pictures the widget drew (0 elsewhere). It plays
// on until it is ended, so its CPU can be read at the two marks.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "freed_memory.h"
#include "gl_video_widget.h"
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

std::vector<orvel::player::VideoSurface*> Surfaces(orvel::player::VLCPlayer& player) {
  std::vector<orvel::player::VideoSurface*> out;
  if (player.isMultiViewMode()) {
    for (const auto& tile : player.tiles()) out.push_back(tile.window);
  } else if (player.videoSurface()) {
    out.push_back(player.videoSurface());
  }
  return out;
}

// (pictures handed to the surface, pictures the GPU widget drew or 0).
std::pair<uint64_t, uint64_t> Counts(orvel::player::VideoWidgetHost& host, orvel::player::VideoSurface* surface) {
  auto* gl = dynamic_cast<orvel::player::GlVideoWidget*>(host.PictureOf(surface));
  return {surface->frameBuffer()->displayedFrames(), gl ? gl->uploads() : 0};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s URL TILES WARM_UP SECONDS\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const int tiles = std::atoi(argv[2]);
  const int warmUp = std::atoi(argv[3]);
  const int seconds = std::atoi(argv[4]);
  orvel::player::KeepLargeBlocksReturnable();  // as the program does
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
  std::vector<std::pair<uint64_t, uint64_t>> start;
  bool ready = false;
  QElapsedTimer waited;
  waited.start();
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto surfaces = Surfaces(player);
    if (!ready) {
      bool all = static_cast<int>(surfaces.size()) == tiles;
      for (auto* s : surfaces) all = all && s && s->frameBuffer()->displayedFrames() > 10;
      if (!all) {
        if (waited.elapsed() > 60000) {
          std::fprintf(stderr, "no pictures within 60 s\n");
          app.exit(1);
        }
        return;
      }
      ready = true;
      poll.stop();
      std::printf("ready output %s\n", orvel::player::VideoOutputName(video->output()));
      std::fflush(stdout);
      QTimer::singleShot(warmUp * 1000, [&] {
        for (auto* s : Surfaces(player)) start.push_back(Counts(*video, s));
        std::printf("mark\n");
        std::fflush(stdout);
        QTimer::singleShot(seconds * 1000, [&] {
          auto now = Surfaces(player);
          std::printf("end\n");
          for (size_t i = 0; i < now.size() && i < start.size(); ++i) {
            auto [shown, painted] = Counts(*video, now[i]);
            std::printf("surface %zu shown %llu painted %llu\n", i,
                        static_cast<unsigned long long>(shown - start[i].first),
                        static_cast<unsigned long long>(painted - start[i].second));
          }
          std::printf("done\n");
          std::fflush(stdout);
        });
      });
    }
  });
  poll.start();
  const int code = app.exec();
  player.StopInternal(true);
  return code;
}
