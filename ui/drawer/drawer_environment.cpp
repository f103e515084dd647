/*
 * Turns a provider's kind into a form page name, a page name into its visible title, and both
 * title and argument into a simple titled panel. The two lookups are plain string mappings that
 * always give an answer, falling back when nothing matches. The panel builder takes its heading
 * from the title lookup, so a new page name needs an entry there to read well.
 */
#include "drawer/drawer_environment.h"

#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "theme/fonts.h"

namespace app {

QString providerFormPage(const catalog::ProviderDetails& details) {
  const QString kind = details.kind();
  if (kind == QStringLiteral("hdhomerun")) return QStringLiteral("AddHomerun");
  if (kind == QStringLiteral("m3u")) return QStringLiteral("AddM3U");
  // Any other kind, an empty or unknown one included, gets this form.
  return QStringLiteral("AddXstream");
}

QString drawerPageTitle(const QString& page) {
  static const QHash<QString, QString> titles = {
      {"AppSettings", "App Settings"},
      {"FilterDialog", "Filter Categories / Channels"},
      {"ProviderStatsPage", "Provider Stats"},
      {"AddM3U", "Edit M3U Provider"},
      {"AddHomerun", "Edit HDHomeRun Provider"},
      {"AddXstream", "Edit Xtream Provider"},
      {"OtaUpdateDialog", "Check for Updates"},
      {"AcknowledgementsPage", "Acknowledgments"},
      {"DebugLogViewer", "Debug Log"},
      {"EpgCoverageDebugPage", "EPG Coverage Debug"},
      {"DebugCachePage", "Debug Cache"},
      {"FirstTime", "Welcome"},
      {"AddProviderDialog", "Add Provider"},
      {"FreeStreamsPage", "Free Streams"},
  };
  // An unlisted page shows its own name: "Foo" gives "Foo".
  return titles.value(page, page);
}

QWidget* makePlaceholderPage(toolkit::WindowContext&, const QString& page, const QVariant& argument) {
  // Created without a parent, so the caller must take ownership.
  auto* panel = new QWidget;
  panel->setObjectName(page);
  panel->setAutoFillBackground(true);
  // The selector must match the object name set above; it also keeps the background off the child
  // labels.
  panel->setStyleSheet(QStringLiteral("#%1 { background: rgb(18, 22, 28); }").arg(page));
  auto* layout = new QVBoxLayout(panel);
  auto* title = new QLabel(drawerPageTitle(page), panel);
  title->setObjectName("Title");
  title->setFont(toolkit::textFont(24, QFont::Bold));
  title->setStyleSheet("color: white;");
  layout->addWidget(title, 0, Qt::AlignTop);
  if (argument.isValid() && !argument.toString().isEmpty()) {
    auto* subject = new QLabel(argument.toString(), panel);
    subject->setObjectName("Subject");
    subject->setStyleSheet("color: rgba(255, 255, 255, 180);");
    layout->addWidget(subject, 0, Qt::AlignTop);
  }
  layout->addStretch();
  // The page takes the focus so that back leaves it.
  new toolkit::FocusScope(panel, page + "Scope");
  return panel;
}

}  // namespace app
