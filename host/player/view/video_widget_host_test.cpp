// The video layer with a real player, for each way it paints: frames shown
// by the widgets, grabbed back as pixels. Runs on Qt's offscreen platform
// (the software paths) and again under Xvfb, where Mesa's OpenGL gives the
// GPU path too.
#include "video_widget_host.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "gl_video_widget.h"
#include "host_support/player/media_fixtures.h"
#include "vlc_player.h"

namespace orvel::player {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

bool Near(QColor got, QColor want) {
  return std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
         std::abs(got.blue() - want.blue()) < 40;
}

class VideoOutputTest : public ::testing::TestWithParam<VideoOutput> {
 protected:
  void SetUp() override {
    if (GetParam() == VideoOutput::kOpenGl && OpenGlRenderer().empty())
      GTEST_SKIP() << "no OpenGL context on platform " << qPrintable(QGuiApplication::platformName());
    host_ = std::make_unique<VideoWidgetHost>(GetParam(), nullptr);
    host_->resize(640, 510);
    host_->show();
    player_ = std::make_unique<VLCPlayer>();
    ASSERT_TRUE(player_->Initialize(host_.get(), testing::HeadlessVlcArgs()));
    player_->Resize(0, 30, 640, 480);  // below a 30-pixel band
  }
  void TearDown() override {
    player_.reset();  // the player goes before the layer it drew on
    host_.reset();
  }

  // What the window shows now, once the widgets have painted.
  QImage Shot() {
    QCoreApplication::processEvents();
    return host_->grab().toImage();
  }

  std::unique_ptr<VideoWidgetHost> host_;
  std::unique_ptr<VLCPlayer> player_;
};

TEST_P(VideoOutputTest, PaintsThePlayersPictureFittedUnderTheBand) {
  QWidget* video = host_->WidgetOf(player_->videoSurface());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->geometry(), QRect(0, 30, 640, 480));

  ASSERT_TRUE(player_->SetMedia(testing::Mp4Fixture(), "Clip", 5000, 0, false, false, false));
  auto frames = player_->videoSurface()->frameBuffer();
  ASSERT_TRUE(WaitUntil([&] { return frames->displayedFrames() > 5; }, 30s));

  // 160x120 fits 640x480 exactly (4:3), so the picture fills the surface.
  EXPECT_EQ(host_->PictureOf(player_->videoSurface())->PictureRect(QSize(160, 120)), QRect(0, 0, 640, 480));
  int lit = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        QImage shot = Shot();
        lit = 0;
        for (int y = 40; y < 500; y += 20)
          for (int x = 10; x < 630; x += 20) lit += qGray(shot.pixel(x, y)) > 40;
        return lit > 200;
      },
      30s))
      << "the test pattern is painted; lit " << lit;
  QImage shot = Shot();
  if (const char* keep = std::getenv("ORVEL_ARTEFACT_DIR"))
    shot.save(QString("%1/video_surface_%2.png").arg(keep, VideoOutputName(GetParam())));
  for (int x = 0; x < 640; x += 40) EXPECT_EQ(qGray(shot.pixel(x, 10)), 0) << "the band stays clear";

  // Multiview surfaces are children too, and the single one comes back.
  ASSERT_TRUE(player_->EnableMultiView());
  ASSERT_TRUE(player_->MvAddStream(testing::TsFixture(), "Two"));
  EXPECT_EQ(host_->findChildren<QWidget*>(VideoWidgetHost::kSurfaceName).size(), 2);
  ASSERT_TRUE(player_->DisableMultiView());
  EXPECT_EQ(host_->findChildren<QWidget*>(VideoWidgetHost::kSurfaceName).size(), 1);
}

// A wrong colour matrix, swapped chroma planes or a wrong plane layout all
// show as a wrong colour; a wide picture is letterboxed in black.
TEST_P(VideoOutputTest, ShowsThePicturesColoursLetterboxed) {
  const struct {
    const char* name;
    QColor colour;
  } cases[] = {{"0xE08020", QColor(0xE0, 0x80, 0x20)}, {"0x3060C0", QColor(0x30, 0x60, 0xC0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(player_->SetMedia(testing::ColourTsFixture(c.name), c.name, 5000, 0, false, false, false));
    // The 4:3 clip in a 16:9 surface: bars left and right.
    player_->Resize(0, 30, 640, 360);
    QColor centre, bar;
    EXPECT_TRUE(WaitUntil(
        [&] {
          QImage shot = Shot();
          centre = shot.pixelColor(320, 30 + 180);
          bar = shot.pixelColor(20, 30 + 180);
          return Near(centre, c.colour) && qGray(bar.rgb()) == 0;
        },
        30s))
        << "centre " << qPrintable(centre.name()) << ", bar " << qPrintable(bar.name());
    // The picture has its own 4:3 shape, 480x360 in the middle: a TS tells
    // LibVLC its size only after the decoder asks for an output, and a
    // picture taken at the decoder's padded 160x130 would be 443 wide.
    const QImage shot = Shot();
    int first = -1, last = -1;
    for (int x = 0; x < 640; ++x) {
      if (!Near(shot.pixelColor(x, 30 + 180), c.colour)) continue;
      if (first < 0) first = x;
      last = x;
    }
    EXPECT_NEAR(first, 80, 1);
    EXPECT_NEAR(last, 559, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, VideoOutputTest,
                         ::testing::Values(VideoOutput::kOpenGl, VideoOutput::kScaledBlit, VideoOutput::kPainter),
                         [](const auto& info) { return std::string(VideoOutputName(info.param)); });

// Each surface (a single picture or a multiview tile) whose picture did not
// change uploads nothing however often the window repaints.
TEST(GlVideoWidgetTest, UploadsAPictureOnlyWhenItChanges) {
  if (OpenGlRenderer().empty()) GTEST_SKIP() << "no OpenGL context";
  VideoWidgetHost host(VideoOutput::kOpenGl, nullptr);
  host.resize(640, 360);
  host.show();
  VLCPlayer player;
  ASSERT_TRUE(player.Initialize(&host, testing::HeadlessVlcArgs()));
  player.Resize(0, 0, 640, 360);
  ASSERT_TRUE(player.SetMedia(testing::Mp4Fixture(), "Clip", 5000, 0, false, false, false));
  auto* widget = static_cast<GlVideoWidget*>(host.WidgetOf(player.videoSurface()));
  ASSERT_TRUE(WaitUntil([&] { return widget->uploads() > 3; }, 30s));
  player.Pause();
  ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }, 10s));
  auto frames = player.videoSurface()->frameBuffer();
  // A picture still on its way while pausing may land between repaints: try
  // again until five repaints pass with no new picture.
  uint64_t before = 0, after = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const uint64_t shown = frames->displayedFrames();
        before = widget->uploads();
        for (int i = 0; i < 5; ++i) widget->repaint();
        after = widget->uploads();
        return frames->displayedFrames() == shown && after == before;
      },
      10s))
      << before << " uploads became " << after << " over five repaints";
  EXPECT_LE(after, frames->displayedFrames()) << "never more uploads than pictures";
}

}  // namespace
}  // namespace orvel::player

int main(int argc, char** argv) {
  // Offscreen unless a caller (the Xvfb run) chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  orvel::player::testing::ScratchFolder scratch;
  return RUN_ALL_TESTS();
}
