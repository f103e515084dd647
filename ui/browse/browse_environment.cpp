/*
 * Supplies the fallbacks of the browse environment and decides which catalogue the drawer reads.
 * The fallback guide paints its parameters as text and answers keys through the same `keyHandler`
 * as a real one, while the fallback Plex registry is ready at once and has no entries. `catalog()`
 * prefers a catalogue set from outside and otherwise builds its own on first use.
 */
#include "browse/browse_environment.h"

#include <QPainter>

#include "window_context/window_context.h"

namespace app::browse {

namespace {

class GuideStandIn final : public BrowseGuideView {
 public:
  explicit GuideStandIn(GuideParams params) : BrowseGuideView(std::move(params)) {
    setObjectName("GuideStandIn");
    keyHandler = [this](const toolkit::KeyEvent& event) {
      // Releases are left alone, so one press does not leave the guide twice.
      if (event.phase == toolkit::KeyPhase::Up) return toolkit::KeyResult::Ignored;
      if (toolkit::isBackKey(event.key) || event.key == Qt::Key_Left) {
        if (params_.onExitToList) params_.onExitToList();
        return toolkit::KeyResult::Handled;
      }
      // Taken without any effect: there is nothing to move to or select here, and reporting them
      // as handled keeps them from counting as unused keys.
      if (event.key == Qt::Key_Up || event.key == Qt::Key_Down || event.key == Qt::Key_Right ||
          toolkit::isSelectKeyEvent(event))
        return toolkit::KeyResult::Handled;
      return toolkit::KeyResult::Ignored;
    };
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(20, 24, 30, 230));
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignLeft | Qt::AlignTop,
               params_.providerName + " / " + params_.providerCategoryId +
                   (params_.interactive ? QStringLiteral("  (guide)") : QString()));
  }
};

// No Plex server is linked until the Plex package provides its registry.
class EmptyPlexRegistry final : public PlexRegistryPort {
 public:
  toolkit::Future<toolkit::Done> ensureInitialized() override { return toolkit::Future<toolkit::Done>::ready({}); }
  std::vector<PlexRegistryEntry> entries() const override { return {}; }
};

}  // namespace

BrowseGuideView* makeGuideStandIn(const GuideParams& params) { return new GuideStandIn(params); }

BrowseEnvironment::BrowseEnvironment(toolkit::WindowContext& context)
    : context_(context), empty_registry_(std::make_unique<EmptyPlexRegistry>()) {
  // The port holds a plain pointer; `empty_registry_` keeps ownership even after another registry
  // is put in its place.
  plex.registry = empty_registry_.get();
}

BrowseEnvironment::~BrowseEnvironment() = default;

BrowseCatalog& BrowseEnvironment::catalog() {
  // The override is not owned and must live as long as it is set. Setting it back to null returns
  // to the window's own catalogue, which is kept once made.
  if (catalog_override_) return *catalog_override_;
  if (!own_catalog_) own_catalog_ = makeCatalogBrowseCatalog(context_);
  return *own_catalog_;
}

}  // namespace app::browse
