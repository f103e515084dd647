// The part of the start-up that keeps running after the home shell is up:
// the catalogue service, the catalogue client for the enabled providers with
// its phases, and the web console's delayed start.
#include <QElapsedTimer>

#include "app/main.h"
#include "app/startup/startup.h"
#include "app/startup/startup_support.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {
using namespace startup_support;

namespace {

// Starts the catalogue once its service is ready and keeps it in step with the enabled providers.
// loadCatalogState() initialises the service and then either hands over to
// startBackgroundLoading() or, with no provider, starts a client that only follows the core.
// startBackgroundLoading() compares the enabled providers with last_started_providers_ and calls
// restartCatalogClient() on a difference or when there is no client. The phases that the client
// reports go to handlePhase(), which reads summaries again and then notifies the screens. Loading
// also schedules the web console's delayed start. Many late callbacks carry a copy of alive_ and
// test it before they touch the object.
bool isEnabled(const QJsonObject& record) {
  // The key "e" wins whenever it is present, even when it is false: {"e": false, "enabled": true}
  // counts as disabled. A record with neither key, or with a value that is not a JSON boolean (1
  // or "true"), counts as disabled too.
  const QJsonValue flag = record.contains(QStringLiteral("e")) ? record.value(QStringLiteral("e"))
                                                               : record.value(QStringLiteral("enabled"));
  return flag.toBool(false);
}

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

void AppStartup::notifyCategories() {
  if (ports_.catalog.notifyCategoryUpdate) ports_.catalog.notifyCategoryUpdate(QStringLiteral("all"));
}

void AppStartup::notifyChannelUpdate() {
  if (ports_.catalog.notifyChannelUpdate) ports_.catalog.notifyChannelUpdate(QStringLiteral("all"));
}

// The returned future covers only the service's initialisation; the loading that follows is
// started without being awaited. When the initialisation fails, the error is logged and afterInit
// does not run, so this call adds no listener and starts no client.
toolkit::Future<Done> AppStartup::loadCatalogState() {
  auto timer = startedTimer();
  info(QStringLiteral("loadCatalogState() starting"));
  CatalogPorts& catalog = ports_.catalog;
  auto afterInit = [this, timer] {
    info(QStringLiteral("CatalogService initialized successfully."));
    CatalogPorts& c = ports_.catalog;
    // A client started with no provider only listens to the core: the first
    // provider it hears of still starts the loading.
    auto startable = [this] {
      // The second half is true while there is no client or no start with providers has succeeded
      // yet. After the follow-only start hasClient() may be true, but last_started_providers_ is
      // still empty, so a first provider passes. Once a client runs for its providers, the test
      // fails and later service changes do nothing here. It looks at all providers, not just the
      // enabled ones, so a list of disabled ones passes as well, and startBackgroundLoading() then
      // finds nothing to start.
      return ports_.catalog.providers && !ports_.catalog.providers().empty() &&
             (!(ports_.catalog.hasClient && ports_.catalog.hasClient()) || !last_started_providers_);
    };
    // The flag keeps a repeated loadCatalogState() from adding a second listener, which would
    // react twice to each change.
    if (!provider_ready_listener_added_ && c.addServiceListener) {
      provider_ready_listener_added_ = true;
      auto alive = alive_;
      c.addServiceListener([this, alive, startable] {
        // alive has to be tested first, because startable() reads members through this.
        if (!*alive || !startable()) return;
        info(QStringLiteral("Providers became available; starting background loading (deferred)"));
        // A turn later: providers read back from the core are first noted as
        // the core's own, so that the start does not post them (and sync
        // them) again.
        delay(main_.context().clock(), toolkit::Millis(0)).then(nullptr, [this, alive, startable](const Done&) {
          // Both conditions are tested again because the object may have gone, the providers may
          // have been removed or another caller may have started the client during the wait.
          if (!*alive || !startable()) return;
          startUnawaited(QStringLiteral("background loading"), [this] { return startBackgroundLoading(); });
        });
      });
    }
    if (startable()) {
      info(QStringLiteral("Providers available after catalog init; starting background loading"));
      // Reached when the service lists no provider, or when a client already runs for its
      // providers. Only the first case, and only without a client, starts the follower, so a
      // repeated call does not start a second one.
      startUnawaited(QStringLiteral("background loading"), [this] { return startBackgroundLoading(); });
    } else if (c.providers && c.providers().empty() && c.startForProviders && !(c.hasClient && c.hasClient())) {
      // No provider yet: the core is followed all the same, so that one added
      // from the phone (or any other client of the core) takes the first-run
      // screen on as one saved on the TV does.
      info(QStringLiteral("No providers yet; following the core's changes"));
      // This calls the port directly instead of restartCatalogClient(): last_started_providers_
      // stays unset and no phase is subscribed. That unset value is what lets startable() accept
      // the first provider later. Capturing c by reference is fine here, as it refers to the
      // member ports_.catalog and not to a local object.
      startUnawaited(QStringLiteral("following the core"), [&c] { return c.startForProviders({}); });
    }
    info(QStringLiteral("loadCatalogState() finished in %1ms").arg(msOf(*timer)));
  };
  // Without an initialiser the service counts as ready, and afterInit runs before this function
  // returns.
  if (!catalog.initializeService) {
    afterInit();
    return done();
  }
  return settle<Done>(alive_, 
      guarded(catalog.initializeService), [afterInit](const Done&) { afterInit(); },
      [this, timer](const toolkit::FutureError& e) {
        error(QStringLiteral("Error initializing CatalogService: ") + text(e) + QStringLiteral("\n"));
        info(QStringLiteral("loadCatalogState() finished in %1ms").arg(msOf(*timer)));
      });
}

QMap<QString, QJsonObject> AppStartup::enabledProviders() const {
  QMap<QString, QJsonObject> enabled;
  if (!ports_.catalog.providers) return enabled;
  // Null records and disabled providers are left out. The result is keyed by name, so the order in
  // which the service lists its providers cannot make two equal sets look different.
  for (const auto& [name, record] : ports_.catalog.providers())
    if (record && isEnabled(*record)) enabled.insert(name, *record);
  return enabled;
}

// The future completes once the client step has settled and the listing is logged. Errors on the
// way are logged instead of passed on, so it is no sign that the client started.
toolkit::Future<Done> AppStartup::startBackgroundLoading() {
  auto total = startedTimer();
  info(QStringLiteral("startBackgroundLoading() starting"));
  CatalogPorts& c = ports_.catalog;
  auto finish = [this, total] {
    info(QStringLiteral("startBackgroundLoading() finished. Total time: %1ms (this is time to dispatch background "
                        "tasks, not for them to complete)")
             .arg(msOf(*total)));
  };
  // Starts out as a finished step, so the second half below also runs when no client has to be
  // started or when the block throws.
  toolkit::Future<Done> clientStep = done();
  try {
    const QMap<QString, QJsonObject> enabled = enabledProviders();
    // With no enabled provider the client step is skipped, and last_started_providers_ keeps the
    // set of the last successful start.
    if (!enabled.isEmpty()) {
      // Records compare by value; a map compares regardless of order.
      const bool changed = !last_started_providers_ || *last_started_providers_ != enabled;
      const bool hadClient = c.hasClient && c.hasClient();
      // With {A, B} started before, {B, A} is skipped, while {A} or an edited record of A restarts
      // the client. An unchanged set is started again only if the client is gone; the log then
      // shows changed=false.
      if (!hadClient || changed) {
        clientStep = restartCatalogClient(enabled, changed);
      } else {
        info(QStringLiteral("Catalog providers unchanged and client already initialized; skipping CatalogIsolate "
                            "restart"));
      }
    }
  } catch (...) {
    error(QStringLiteral("Error in startBackgroundLoading: ") + QString::fromStdString(currentExceptionText()) +
          QStringLiteral("\n"));
  }
  toolkit::Promise<Done> finished;
  auto alive = alive_;
  clientStep.then(nullptr, [this, alive, finished, finish](const Done&) {
    // The promise is completed even when the object is gone, so that nobody waits for it forever.
    if (!*alive) return finished.complete({});
    try {
      // The providers are read afresh, since they may have changed while the client was starting.
      // The notifications also go out after a failed start, because the client step completes
      // either way.
      if (!enabledProviders().isEmpty()) {
        info(QStringLiteral("TV/VOD/Series data will be loaded lazily"));
        notifyCategories();
        notifyChannelUpdate();
      }
      QElapsedTimer listing;
      listing.start();
      const CatalogPorts::Providers all = ports_.catalog.providers ? ports_.catalog.providers() : CatalogPorts::Providers{};
      QStringList names;
      for (const auto& entry : all) names << entry.first;
      info(QStringLiteral("DEBUG: globals.pds keys: [%1]").arg(names.join(QStringLiteral(", "))));
      for (const auto& [name, record] : all) {
        if (record) {
          info(QStringLiteral("DEBUG: Provider '%1' pd=valid").arg(name));
          info(QStringLiteral("DEBUG: Successfully added provider '%1' to providerMap").arg(name));
        } else {
          info(QStringLiteral("DEBUG: Provider '%1' pd=NULL").arg(name));
          info(QStringLiteral("WARNING: Provider '%1' is null, skipping").arg(name));
        }
      }
      info(QStringLiteral("Provider map conversion in startBackgroundLoading took %1ms for %2 providers")
               .arg(listing.elapsed())
               .arg(all.size()));
      for (const char* line : {"PERFORMANCE SNAPSHOT (Before EPG Loading) -----", "Running on main thread",
                               "PERFORMANCE SNAPSHOT END -----"})
        (void)(logPrefix() + QLatin1String(line));
      // Called on each loading; the method itself makes sure that only one timer is set.
      ensureWebServerAutoStartScheduled();
    } catch (...) {
      error(QStringLiteral("Error in startBackgroundLoading: ") + QString::fromStdString(currentExceptionText()) +
            QStringLiteral("\n"));
    }
    finish();
    finished.complete({});
  });
  return finished.future();
}

// The returned future completes on failure as well; errors are only logged. A caller can tell
// success by last_started_providers_, which is set on that path alone.
toolkit::Future<Done> AppStartup::restartCatalogClient(const QMap<QString, QJsonObject>& enabled, bool changed) {
  CatalogPorts& c = ports_.catalog;
  const bool hadClient = c.hasClient && c.hasClient();
  info(QStringLiteral("Setting up catalog phase stream listener (BEFORE starting catalog)..."));
  // The subscription comes before the start so that phases sent early in the start are not missed.
  // It is made once and serves later restarts too, since a second one would handle each phase
  // twice.
  if (!phase_subscribed_ && c.subscribePhases) {
    phase_subscribed_ = true;
    auto alive = alive_;
    c.subscribePhases([this, alive](const QString& phase) {
      if (*alive) handlePhase(phase);
    });
  }
  info(QStringLiteral("Starting global CatalogIsolate for %1 providers (changed=%2, hadClient=%3)")
           .arg(enabled.size())
           .arg(yesNo(changed), yesNo(hadClient)));
  info(QStringLiteral("About to call CatalogClient.startForProviders..."));
  auto failed = [this](const QString& why) {
    error(QStringLiteral("Failed to start global CatalogIsolate: ") + why + QStringLiteral("\n"));
  };
  if (!c.startForProviders) {
    failed(QStringLiteral("no catalogue client in this build"));
    return done();
  }
  toolkit::Promise<Done> settled;
  auto alive = alive_;
  // enabled is copied into the callbacks because the caller's map is a local that may be gone when
  // the start settles.
  guarded([&c, enabled] { return c.startForProviders(enabled); })
      .then(
          nullptr,
          [this, alive, settled, enabled, failed](const Done&) {
            if (!*alive) return settled.complete({});
            CatalogPorts& cp = ports_.catalog;
            try {
              info(QStringLiteral("CatalogClient.startForProviders returned successfully"));
              // Set only after a successful start: after a failed one the next
              // startBackgroundLoading() still sees a change and tries again.
              last_started_providers_ = enabled;  // QJsonObject copies are deep
              info(QStringLiteral("Global CatalogIsolate initialized successfully"));
              if (cp.initEventBridge) cp.initEventBridge();
              info(QStringLiteral("Proactively preloading catalog summaries from DB..."));
              if (cp.preloadCatalogSummaries) {
                // Not awaited: the guide starts at once, and the lists are notified when the
                // counts have been read.
                cp.preloadCatalogSummaries().then(nullptr, [this, alive](const int& categories) {
                  if (!*alive) return;
                  info(QStringLiteral("Proactive catalog preload complete. Categories: %1").arg(categories));
                  notifyCategories();
                  notifyChannelUpdate();
                });
              }
              info(QStringLiteral("Starting EPG isolate immediately..."));
              // A missing guide port counts as a guide that started, so the step still completes.
              toolkit::Future<Done> guide = cp.startGuideLoading ? guarded(cp.startGuideLoading) : done();
              guide.then(
                  nullptr,
                  [this, alive, settled](const Done&) {
                    if (*alive) info(QStringLiteral("EPG isolate started"));
                    settled.complete({});
                  },
                  [alive, settled, failed](const toolkit::FutureError& e) {
                    // The client is already noted as started at this point, so a guide failure
                    // alone does not make the next call with the same providers restart it.
                    if (*alive) failed(text(e));
                    settled.complete({});
                  });
            } catch (...) {
              failed(QString::fromStdString(currentExceptionText()));
              settled.complete({});
            }
          },
          [alive, settled, failed](const toolkit::FutureError& e) {
            if (*alive) failed(text(e));
            settled.complete({});
          });
  return settled.future();
}

// Maps each known phase to the summaries it makes stale and to the listeners that need to hear of
// it. A phase not named below is only logged.
void AppStartup::handlePhase(const QString& phase) {
  info(QStringLiteral("[PHASE LISTENER] Received catalog phase '%1'").arg(phase));
  CatalogPorts& c = ports_.catalog;
  auto alive = alive_;
  // Runs the notification only after the read has succeeded, so that listeners do not redraw from
  // old counts. A failed read is logged with its phase and notifies nobody. The phase is copied
  // because the caller's string may be gone by then.
  auto after = [this, alive, phase](const toolkit::Future<Done>& work, std::function<void()> then) {
    work.then(
        nullptr,
        [alive, then](const Done&) {
          if (*alive) then();
        },
        [this, alive, phase](const toolkit::FutureError& e) {
          if (*alive)
            error(QStringLiteral("Error handling catalog phase '%1': %2\n").arg(phase, text(e)));
        });
  };
  // A missing port gives a finished step, so the notification that depends on it still goes out.
  auto run = [](const std::function<toolkit::Future<Done>()>& f) { return f ? guarded(f) : done(); };
  auto readSummaries = [&c] {
    return c.preloadCatalogSummaries
               ? guarded([&c] { return c.preloadCatalogSummaries().map([](const int&) { return Done{}; }); })
               : done();
  };
  if (phase == QLatin1String("categoriesReady") || phase == QLatin1String("epgReady")) {
    info(QStringLiteral("Loading TV category summaries (fast path) for phase '%1'").arg(phase));
    after(run(c.preloadTvCategorySummaries), [this] { notifyCategories(); });
  } else if (phase == QLatin1String("coreReady") || phase == QLatin1String("channelsReady")) {
    info(QStringLiteral("Refreshing TV summaries and notifying channel updates for phase '%1'").arg(phase));
    // The same read as in the branch above, but here the channels are ready too, so the channel
    // listeners are told as well.
    after(run(c.preloadTvCategorySummaries), [this] {
      notifyCategories();
      notifyChannelUpdate();
    });
  } else if (phase == QLatin1String("vodSeriesCategoriesReady")) {
    info(QStringLiteral("VOD/Series categories ready (lazy load on tab selection)"));
    // The ready mark is set before the notification, so a listener that checks it in response
    // finds it set.
    if (c.setVodSeriesCategoriesReady) c.setVodSeriesCategoriesReady();
    notifyCategories();
  } else if (phase == QLatin1String("vodSeriesReady")) {
    info(QStringLiteral("VOD/Series items ready (lazy load on tab selection)"));
    if (c.setVodSeriesReady) c.setVodSeriesReady();
    // Movies or series stored while the sync goes on (the guide comes last):
    // their counts are read now, not when the whole sync has ended.
    after(readSummaries(), [this] { notifyCategories(); });
  } else if (phase == QLatin1String("fullReady") || phase == QLatin1String("catalogChanged")) {
    info(QStringLiteral("Loading EPG coverage summaries and notifying EPG listeners"));
    // The sync has ended, or the core's providers or filters changed: the
    // counts read before are stale too, so every summary is read again
    // before the coverage (whose answer the client then still holds).
    toolkit::Future<Done> summaries = readSummaries();
    // Joins the two reads into one future for after(): the coverage read begins only when the
    // summaries are in, and a failure of either fails the whole and suppresses the notifications.
    toolkit::Promise<Done> coverage;
    summaries.then(nullptr, [this, alive, coverage, run](const Done&) {
      if (!*alive) return coverage.complete({});
      run(ports_.catalog.preloadEpgCoverageSummaries).then(nullptr, [coverage](const Done&) { coverage.complete({}); },
                                                          [coverage](const toolkit::FutureError& e) { coverage.fail(e); });
    }, [coverage](const toolkit::FutureError& e) { coverage.fail(e); });
    // A change from elsewhere refreshes the lists where they are; only a
    // sync's end also brings them up (the first provider's lists).
    const bool opensLists = phase == QLatin1String("fullReady");
    after(coverage.future(), [this, opensLists] {
      // fullReady notifies categories, channels and guide; catalogChanged only the last two.
      if (opensLists) notifyCategories();
      notifyChannelUpdate();
      if (ports_.catalog.notifyEpgUpdate) ports_.catalog.notifyEpgUpdate();
    });
  }
}

// May be called repeatedly, by the loading and by the home shell. Until a password exists each
// call checks again, so one set later is still picked up by the next call; after that the
// scheduled flag ends it early. The other two flags only choose between a normal and a debug log
// line.
void AppStartup::ensureWebServerAutoStartScheduled() {
  if (web_auto_start_scheduled_) {
    logD(logPrefix() + QStringLiteral("Web server auto-start already scheduled; skipping duplicate ensure call."));
    return;
  }
  if (!web_auto_start_checked_) {
    web_auto_start_checked_ = true;
    info(QStringLiteral("Checking if web server should auto-start..."));
  } else {
    logD(logPrefix() + QStringLiteral("Re-checking web server auto-start condition."));
  }
  try {
    const QString passcode = ports_.webServerPassword ? ports_.webServerPassword() : QString();
    if (!passcode.isEmpty()) {
      info(QStringLiteral("Web server password is configured; scheduling auto-start after a 3s delay to minimise "
                          "startup impact"));
      // Set when the timer is set, not when it fires, so calls made during the three seconds do
      // not add a second timer. It stays set if the proxy then fails to start, so later calls do
      // not try again.
      web_auto_start_scheduled_ = true;
      auto alive = alive_;
      main_.context().clock().singleShot(kWebServerAutoStartDelay, &main_, [this, alive] {
        if (!*alive) return;
        info(QStringLiteral("Auto-start delay elapsed, ensuring LocalVodProxy is running..."));
        if (!ports_.ensureProxy) return;
        ports_.ensureProxy().then(
            &main_, [this](const int& port) { info(QStringLiteral("Web server auto-started successfully on port %1").arg(port)); },
            [this](const toolkit::FutureError& e) {
              error(QStringLiteral("Error auto-starting web server: ") + text(e) + QStringLiteral("\n"));
            });
      });
    } else if (!web_skip_logged_) {
      web_skip_logged_ = true;
      info(QStringLiteral("No web server password configured (empty string) - skipping auto-start"));
    } else {
      logD(logPrefix() + QStringLiteral("Web server auto-start still skipped; password not configured."));
    }
  } catch (...) {
    error(QStringLiteral("Exception in web server auto-start check: ") +
          QString::fromStdString(currentExceptionText()) + QStringLiteral("\n"));
    // Reading the password or setting the timer threw, so the flag is cleared and a later call can
    // try again.
    web_auto_start_scheduled_ = false;
  }
}

}  // namespace app
