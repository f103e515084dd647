// The pages that cover the screen over the playing video (the provider
// forms, Provider Stats, Web Provision) paint the theme's opaque background:
// laid over a bright ground whose palette is the UI layer's transparent one,
// not one of their pixels where no field is lets the ground through.
#include <gtest/gtest.h>

#include <QPainter>

#include "providers/provider_form_base.h"
#include "providers/provider_stats.h"
#include "support/ui_test_window.h"
#include "theme/theme_colors.h"
#include "webconsole/web_server_dialog.h"

namespace app {
namespace {

const QColor kBright(255, 255, 0);

// The video's stand-in: bright, with the UI layer's transparent window colour.
class BrightGround : public QWidget {
 public:
  explicit BrightGround(QWidget* parent) : QWidget(parent) {
    QPalette see_through = palette();
    see_through.setColor(QPalette::Window, Qt::transparent);
    setPalette(see_through);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kBright); }
};

TEST(OpaquePages, EachPageOverTheVideoShowsTheThemesBackgroundNotTheVideo) {
  toolkit::testing::UiTestWindow window;
  const QColor theme(16, 16, 20);
  toolkit::ThemeColors colors = window.context().theme().colors();
  colors.backgroundColor = theme;
  window.context().theme().setValue(colors);
  WebServerSources sources;
  sources.passcode = [] { return QStringLiteral("1234"); };
  sources.storePasscode = [](const QString&) {};
  sources.syncToCore = [](const QString&) { return toolkit::Future<toolkit::Done>::ready({}); };
  sources.ensurePort = [] { return toolkit::Future<int>::ready(0); };
  sources.setWebPlatformCallbacks = [](const LocalVodProxyPlatformCallbacks&) {
    return toolkit::Future<bool>::ready(false);
  };
  sources.interfaces = [] { return QList<QStringList>{}; };
  const struct {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
  } pages[] = {
      {"provider form",
       [](QWidget* parent) {
         BaseProviderPage::Options options;
         options.title = QStringLiteral("Add M3U Provider");
         options.fields = std::make_shared<std::vector<ProviderFormField>>();
         return new BaseProviderPage(std::move(options), parent);
       }},
      {"provider stats",
       [&](QWidget* parent) { return new ProviderStatsPage(window.context(), QStringLiteral("Panel"), parent); }},
      {"web provision",
       [&](QWidget* parent) { return new WebServerDisplayWidget(window.context(), [] {}, sources, parent); }},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    auto* ground = new BrightGround(window.root());
    ground->setGeometry(window.root()->rect());
    QWidget* shown = page.make(ground);
    shown->setGeometry(ground->rect());
    ground->show();
    shown->show();
    QCoreApplication::processEvents();
    const QImage image = ground->grab().toImage();
    int bright = 0;
    for (int y = 0; y < image.height(); y += 8) {
      for (int x = 0; x < image.width(); x += 8) {
        if (QColor(image.pixel(x, y)) == kBright) ++bright;
      }
    }
    EXPECT_EQ(bright, 0) << "the video shows through";
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() - 4)).rgb(), theme.rgb());
    delete ground;
  }
}

}  // namespace
}  // namespace app
