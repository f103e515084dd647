#pragma once
// The browse drawer's neighbours in one window, as replaceable ports: the
// catalogue view, the playback start of a live channel, the embedded guide,
// the Plex integration, the search screen and the side pages (details,
// watch history, downloads). Made with neutral defaults (no launch, the
// guide stand-in, no Plex server); the window's composition
// (app/window_ports.cpp) sets the real ones before the drawer first opens,
// and tests replace single fields.
//
// Also holds the drawer's class-wide values (one set per window: several
// windows share the GUI thread, so none of them is static).
//
// A WindowContext service (`context.service<BrowseEnvironment>()`); it
// outlives every drawer and grid of the window. GUI thread only.
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QMap>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "browse/browse_catalog.h"
#include "browse/plex_ports.h"
#include "focus/key_event.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app::browse {

class ListLevels;

// What the browse drawer hands the embedded guide.
struct GuideParams {
  QString key;  // "embedded_guide_" + category id
  QString providerName;
  QString providerCategoryId;  // or "favorites"
  std::optional<qint64> categoryId;
  std::optional<QString> initialStreamId;
  bool interactive = false;
  bool embedded = true;
  bool compactHeader = true;
  std::function<void()> onExitToList;
  std::function<void()> onClose;
};

// The guide element: the drawer puts its focus node on it and hands it the
// keys through `keyHandler`.
class BrowseGuideView : public QWidget {
  Q_OBJECT
 public:
  explicit BrowseGuideView(GuideParams params, QWidget* parent = nullptr)
      : QWidget(parent), params_(std::move(params)) {}
  const GuideParams& params() const { return params_; }
  std::function<toolkit::KeyResult(const toolkit::KeyEvent&)> keyHandler;

 protected:
  GuideParams params_;
};

class BrowseEnvironment {
 public:
  using LaunchVideo =
      std::function<void(const QString& provider, const catalog::XChannel& channel, const QString& categoryId)>;
  using GuideFactory = std::function<BrowseGuideView*(const GuideParams&)>;
  using PageFactory = std::function<QWidget*(const QString& name, const QVariant& arguments)>;

  explicit BrowseEnvironment(toolkit::WindowContext& context);
  ~BrowseEnvironment();

  BrowseCatalog& catalog();
  void setCatalog(BrowseCatalog* catalog) { catalog_override_ = catalog; }

  LaunchVideo launchVideo;  // empty: nothing plays; the app binds VideoControl's live start
  GuideFactory makeGuide;   // default: the guide stand-in (channel list of the category)
  PlexPorts plex;           // default: an empty registry
  std::function<QWidget*(toolkit::WindowContext&)> makeSearch;  // default: the shell's search screen
  PageFactory makePage;     // pages not registered on the navigator; default: named placeholders

  // ---- class-wide values of the drawer ----
  int instanceCounter = 0;
  QPointer<ListLevels> currentState;
  qint64 lastRefreshDrawerMs = 0;
  bool refreshDrawerPending = false;  // a trailing refresh is armed
  bool suppressNextCategoryRestore = false;
  bool restoreGuideExpanded = false;
  // Name of the channel last started from the drawer (`globals::currentChannelName`).
  QString currentChannelName;
  // The last live TV first list of any drawer of the window, its lookup and key.
  struct FirstListCache {
    QString key;
    QList<QVariantMap> items;  // {"title", "id"}
    QMap<int, QHash<QString, QVariant>> lookup;
    bool valid = false;
  } staticFirstList;

 private:
  toolkit::WindowContext& context_;
  std::unique_ptr<BrowseCatalog> own_catalog_;
  BrowseCatalog* catalog_override_ = nullptr;
  std::unique_ptr<PlexRegistryPort> empty_registry_;
};

// The stand-in guide: the category's key and channels as text; Left at its
// start and back leave it to the list, select is taken.
BrowseGuideView* makeGuideStandIn(const GuideParams& params);

}  // namespace app::browse
