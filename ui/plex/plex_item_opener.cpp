/*
 * Takes a picked item from its record to a details dialog, a children dialog or playback.
 * openPlexItemDetails fetches the full record, then the item's type and parts decide which dialog
 * opens. Picking a child runs the same path again, so a show leads through a season to an episode.
 * Each step is a future callback that holds copies of the item, options and service, because the
 * caller's references may be gone by then. Dialogs, messages and onStarted are skipped once the
 * guard object is destroyed.
 */
#include "plex/plex_item_opener.h"

#include <QPointer>

#include "clock/clock.h"
#include "overlay/message_bar.h"
#include "plex/plex_debug.h"
#include "plex/plex_grid_page.h"
#include "plex/plex_item_dialogs.h"
#include "plex/plex_playback_controller.h"
#include "plex/plex_service.h"
#include "window_context/window_context.h"

namespace app {

// A movie, episode or track without a part counts as not playable, so it takes the children path
// like a show or season.
bool isDirectlyPlayablePlexItem(const plex::PlexItem& item) {
  return (item.type == plex::PlexItemType::movie || item.type == plex::PlexItemType::episode ||
          item.type == plex::PlexItemType::track) &&
         item.primaryPart().has_value();
}

namespace {

void openChildren(toolkit::WindowContext& context, QObject* guard, std::shared_ptr<PlexService> service,
                  const plex::PlexItem& item, const PlexOpenOptions& options) {
  QPointer<QObject> alive(guard);
  toolkit::WindowContext* window = &context;
  toolkit::Promise<QList<plex::PlexItem>> timed;
  // Fails the shared promise after 15 s on the window's clock, so a test can reach the limit by
  // advancing that clock. The handle is shared because either outcome of the fetch must be able to
  // cancel it.
  auto timer = std::make_shared<toolkit::Timer>(context.clock().start(toolkit::Millis(15000), [timed] {
    timed.fail({toolkit::FutureError::Kind::TimedOut, "timeout"});
  }));
  service->repository().fetchItemChildren(item.server, item.ratingKey).then(nullptr,
      [timed, timer](const QList<plex::PlexItem>& c) {
        timer->cancel();
        timed.complete(c);
      },
      [timed, timer](const plex::FutureError& e) {
        timer->cancel();
        timed.fail(e);
      });
  timed.future().then(nullptr, [window, alive, service, item, options](const QList<plex::PlexItem>& children) {
    // An empty list ends here without a dialog or a message.
    if (!alive || children.isEmpty()) return;
    showPlexChildrenDialog(*window, item, children, [window, alive, service, options](const plex::PlexItem& child) {
      // Goes back through the full fetch instead of opening the child directly, since the child
      // may itself be a container, such as a season.
      if (alive) openPlexItemDetails(*window, alive, service, child, options);
    }, [token = options.token](const plex::PlexItem& child) { return plexImageUrl(child, token); });
  }, [window, alive, item](const plex::FutureError& e) {
    if (!alive) return;
    // The kind decides the wording, so a timeout reported by the fetch itself reads the same as
    // the 15 s limit.
    window->messageBar().showMessage(e.kind == toolkit::FutureError::Kind::TimedOut
                                         ? "Timed out loading items for " + item.title
                                         : "Unable to load items for " + item.title);
  });
}

void showDetailsOrChildren(toolkit::WindowContext& context, QObject* guard, std::shared_ptr<PlexService> service,
                           const plex::PlexItem& item, const PlexOpenOptions& options) {
  if (!isDirectlyPlayablePlexItem(item)) return openChildren(context, guard, service, item, options);
  toolkit::WindowContext* window = &context;
  QPointer<QObject> alive(guard);
  showPlexItemDetailsDialog(context, item, plexImageUrl(item, options.token),
                            [window, alive, service, item, options](bool resume) {
                              if (alive) playPlexItem(*window, alive, service, item, resume, options);
                            });
}

}  // namespace

// Success and failure both end in showDetailsOrChildren, so a failed fetch shows no error of its
// own.
void openPlexItemDetails(toolkit::WindowContext& context, QObject* guard, std::shared_ptr<PlexService> service,
                         const plex::PlexItem& item, const PlexOpenOptions& options) {
  QPointer<QObject> alive(guard);
  toolkit::WindowContext* window = &context;
  service->repository().fetchItemDetails(item.server, item.ratingKey).then(nullptr,
      [window, alive, service, options](const plex::PlexItem& full) {
        if (alive) showDetailsOrChildren(*window, alive, service, full, options);
      },
      [window, alive, service, item, options](const plex::FutureError&) {
        // The record at hand still serves.
        if (alive) showDetailsOrChildren(*window, alive, service, item, options);
      });
}

void playPlexItem(toolkit::WindowContext& context, QObject* guard, std::shared_ptr<PlexService> service,
                  const plex::PlexItem& item, bool resume, const PlexOpenOptions& options) {
  QPointer<QObject> alive(guard);
  toolkit::WindowContext* window = &context;
  service->repository().planPlayback(item).then(nullptr,
      [window, alive, item, resume, options, service](const plex::PlexPlayPlan& plan) {
        // Resume starts at the item's stored offset, for example 11000 ms for one left 11 s in;
        // otherwise an explicit 0 asks for the beginning.
        PlexPlaybackController::play(*window, item, plan, options.providerName,
                                     resume ? item.viewOffsetMs : std::optional<int64_t>(0), options.categoryName,
                                     service)
            .then(nullptr, [alive, options](const plex::Done&) {
              if (alive && options.onStarted) options.onStarted();
            }, [window, alive](const plex::FutureError& e) {
              // The log line needs no guard, but the message does.
              plexDebug("play failed: " + plex::errorText(e));
              if (alive) window->messageBar().showMessage(QStringLiteral("Failed to start Plex playback."));
            });
      },
      [window, alive](const plex::FutureError& e) {
        plexDebug("plan failed: " + plex::errorText(e));
        if (alive) window->messageBar().showMessage(QStringLiteral("Failed to start Plex playback."));
      });
}

}  // namespace app
