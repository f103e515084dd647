/*
 * Runs the Plex server dialogs as a chain of asynchronous steps that share one PlexRun. start()
 * shows the loading dialog and gets the session; homeUser(), serverStep(), connectionStep() and
 * sectionsStep() follow in that order, and the load ends in loaded() or fail(), or earlier after a
 * cancel. Closing the loading dialog only sets a flag, so a cancelled run goes on until a step
 * checks it and disposes the session. The collections dialog then works on data already fetched,
 * and saving or removing goes through the PlexPort instead of the session.
 */
#include "drawer/plex_server_actions.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "dialogs/focusable_dialog_option.h"
#include "drawer/drawer_environment.h"
#include "drawer/drawer_toast.h"
#include "focus/focus_node.h"
#include "future/timeout.h"
#include "navigator/navigator.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "widgets/dialog_frame.h"
#include "window_context/window_context.h"

namespace app {

namespace {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::WindowContext;

// The one Live TV key used inside the flow and written on save; showCollections() maps the other
// spelling, "livetv", to it.
const QString kLiveTvKey = QStringLiteral("__plex_live_tv__");

// Does nothing for a route that is null, inactive or without a navigator, so callers may use it
// after the user has already closed the dialog.
void removeRoute(const QPointer<toolkit::Route>& route) {
  if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
}

// A tick row of the collections dialog.
class TickRow : public QWidget {
 public:
  TickRow(const QString& title, const QString& subtitle, char32_t icon, bool ticked, std::function<void(bool)> onToggle)
      : title_(title), subtitle_(subtitle), icon_(icon), ticked_(ticked), on_toggle_(std::move(onToggle)) {
    setObjectName(title);
    setMinimumHeight(52);
    node_ = new toolkit::FocusNode(this, "Tick:" + title);
    connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { update(); });
    // Only the key-down of a select key toggles, so releasing the key does not flip the tick back.
    // Other keys are reported as ignored, which leaves arrows and back to whoever handles them
    // next.
    node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
      if (event.phase != toolkit::KeyPhase::Down || !toolkit::isSelectKeyEvent(event)) return toolkit::KeyResult::Ignored;
      toggle();
      return toolkit::KeyResult::Handled;
    });
  }
  bool ticked() const { return ticked_; }
  // Keys and clicks both come through here. The state flips before the callback runs, so the
  // callback receives the new value.
  void toggle() {
    ticked_ = !ticked_;
    update();
    if (on_toggle_) on_toggle_(ticked_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (node_->hasPrimaryFocus()) p.fillRect(rect(), QColor(33, 150, 243, 90));
    p.setPen(Qt::white);
    p.setFont(toolkit::iconFont(22));
    p.drawText(QRect(8, 0, 28, height()), Qt::AlignCenter, toolkit::iconText(icon_));
    p.setFont(toolkit::textFont(15));
    // The text starts at x 44 and ends 46 px before the right edge, which leaves 10 px before the
    // tick box. In a row 400 px wide the text spans 44 to 354 and the box 364 to 384.
    p.drawText(QRect(44, 6, width() - 90, 22), Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(toolkit::textFont(11));
    p.setPen(QColor(255, 255, 255, 150));
    p.drawText(QRect(44, 28, width() - 90, 18), Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
    const QRect box(width() - 36, height() / 2 - 10, 20, 20);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(ticked_ ? QColor(76, 175, 80) : Qt::transparent);
    p.drawRoundedRect(box, 3, 3);
    if (ticked_) {
      p.setFont(toolkit::iconFont(16));
      p.drawText(box, Qt::AlignCenter, toolkit::iconText(menu_icons::kCheck));
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) toggle();
  }

 private:
  QString title_, subtitle_;
  char32_t icon_;
  bool ticked_;
  std::function<void(bool)> on_toggle_;
  toolkit::FocusNode* node_;
};

// The comparison is exact and case-sensitive; a type that is not listed gets the folder icon.
char32_t sectionIcon(const QString& type) {
  if (type == "movie") return menu_icons::kMovie;
  if (type == "show") return menu_icons::kTv;
  if (type == "artist") return menu_icons::kMusicNote;
  if (type == "photo") return menu_icons::kPhoto;
  return menu_icons::kFolder;
}

// One run of the flow; it keeps itself alive through its continuations.
struct PlexRun : std::enable_shared_from_this<PlexRun> {
  // A plain pointer, used by the steps without a check; showPlexServerActions() tests that the
  // window still exists only before start().
  WindowContext* context;
  std::shared_ptr<PlexPort> plex;
  DrawerPlexEntry entry;
  PlexServerDrawerSteps drawer;
  std::shared_ptr<PlexSession> session;
  // Set when the loading dialog closes other than through closeLoading(), and never cleared. It
  // stops no request; sectionsStep(), loaded(), fail() and the bootstrap handler act on it.
  bool cancelled = false;
  bool timedOut = false;
  bool disposed = false;
  QPointer<toolkit::Route> loading;
  bool closingLoading = false;
  std::optional<QString> shownUser;
  // Keeps every known connection of the server, while `chosen` is a copy cut down to the one in
  // use. retryAll() needs the full list to find another address.
  PlexServer serverRecord;
  std::optional<PlexServer> chosen;
  QList<PlexLibrarySection> sections;
  qint64 sectionsStartMs = 0;

  // May be called more than once: the flag lets the session's own dispose() run a single time. No
  // step may use the session after this.
  void dispose() {
    if (session && !disposed) session->dispose();
    disposed = true;
  }
  void closeLoading() {
    // The flag must be set before the route goes, or the result handler in start() would take the
    // removal for a dismissal by the user and mark the run as cancelled.
    closingLoading = true;
    removeRoute(loading);
  }

  void start() {
    auto self = shared_from_this();
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    auto* spinner = new QLabel(QString::fromUtf8("\u25cc"), content);
    spinner->setStyleSheet("color: white; font-size: 22px;");
    row->addWidget(spinner);
    row->addSpacing(12);
    auto* text = new QLabel("Loading collections...", content);
    text->setStyleSheet("color: white;");
    row->addWidget(text);
    auto* frame = new DialogFrame(QString(), content, {});
    frame->setObjectName("PlexLoadingDialog");
    new toolkit::FocusNode(frame, "PlexLoading");
    loading = pushDialog(*context, frame, "PlexLoading");
    loading->result().then(nullptr, [self](const QVariant&) {
      if (self->closingLoading) return;
      logI("[Plex] Loading dialog dismissed by user.");
      self->cancelled = true;
    });
    plex->bootstrap().then(
        nullptr,
        [self](const std::shared_ptr<PlexSession>& session) {
          self->session = session;
          // The user may have closed the dialog while bootstrap was still running. The session
          // exists only from this point, so it has to be disposed here before the chain stops.
          if (self->cancelled) {
            self->dispose();
            logI("[Plex] Cancelled after bootstrap, aborting load.");
            return;
          }
          self->homeUser();
        },
        [self](const FutureError& error) { self->fail(error); });
  }

  void homeUser() {
    auto self = shared_from_this();
    session->listHomeUsers().then(
        nullptr,
        [self](const QList<PlexHomeUser>& users) {
          const QString token = self->session->readToken();
          const QString stored = self->session->getSelectedHomeUserName();
          // With no real choice, or after a cancel, no picker appears. The name shown later is the
          // stored one, else that of the single user. A cancelled run still moves on, and
          // sectionsStep() or fail() ends it.
          if (users.size() < 2 || self->cancelled) {
            if (!stored.isEmpty()) self->shownUser = stored;
            else if (!users.isEmpty()) self->shownUser = users.first().title;
            return self->serverStep();
          }
          // A token decides alone when there is one; the stored name counts only without a token.
          // With an empty token, the stored name "Kids" and the users Main and Kids, index 1 is
          // preselected. A token that matches no user leaves index 0, even if the stored name
          // would match.
          int preselected = 0;
          for (int i = 0; i < users.size(); ++i) {
            const bool match = token.isEmpty() ? (!stored.isEmpty() && users[i].title == stored)
                                               : (!users[i].authToken.isEmpty() && users[i].authToken == token);
            if (match) {
              preselected = i;
              break;
            }
          }
          self->pickHomeUser(users, preselected);
        },
        [self](const FutureError& error) {
          logW("[Plex] Failed to load/select home users for collections dialog: " + QString::fromStdString(error.message));
          self->serverStep();
        });
  }

  void pickHomeUser(const QList<PlexHomeUser>& users, int preselected) {
    auto self = shared_from_this();
    // The buttons need the route before it exists, as pushDialog() runs only after they are built.
    // They share this holder, which is filled in at the end of the method.
    auto route = std::make_shared<QPointer<toolkit::Route>>();
    auto choose = [self, route](const PlexHomeUser& user) {
      removeRoute(*route);
      // The user has to be applied before serverStep(), so that the later requests run after the
      // switch. If applying fails, the flow continues but `shownUser` stays unset and the
      // collections dialog shows no user line.
      self->session->applyHomeUser(user).then(
          nullptr,
          [self, user](const Done&) {
            self->shownUser = user.title;
            self->serverStep();
          },
          [self](const FutureError& error) {
            logW("[Plex] Failed to load/select home users for collections dialog: " +
                 QString::fromStdString(error.message));
            self->serverStep();
          });
    };
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(dialogMessage(
        "Choose which Plex Home user should be used when loading collections from this server.", 0.8));
    for (int i = 0; i < users.size(); ++i) {
      const PlexHomeUser user = users[i];
      QString title = user.title;
      if (user.restricted) title += "  (Restricted user)";
      if (i == preselected) title += QString::fromUtf8("  \u2713");
      column->addWidget(new FocusableDialogOption(title, [choose, user] { choose(user); }, i == preselected,
                                                  menu_icons::kPerson));
    }
    // "Use Selected" takes the user that was preselected when the dialog opened, not the row that
    // has focus. Selecting a row applies that row's user at once.
    const PlexHomeUser initial = users[preselected];
    auto* frame = new DialogFrame("Select Plex Home user", content, {{"Use Selected", [choose, initial] { choose(initial); }}});
    frame->setObjectName("PlexHomeUserPicker");
    *route = pushDialog(*context, frame, "PlexHomeUserPicker");
    (*route)->setWillPop([] { return false; });  // a click outside does not close it
  }

  void serverStep() {
    auto self = shared_from_this();
    // A cached record skips server discovery altogether, so its limit and its "Server not found"
    // check apply only to entries without one.
    if (entry.serverJson) {
      serverRecord = PlexServer::fromJson(*entry.serverJson);
      for (const PlexConnection& c : serverRecord.connections)
        logD(QStringLiteral("[Plex]   - %1 (local: %2, relay: %3)").arg(c.uri).arg(c.local).arg(c.relay));
      return connectionStep();
    }
    toolkit::withTimeout(session->fetchServers(), context->clock(), toolkit::Millis(30000),
                         "Server discovery timed out after 30 seconds")
        .then(
            nullptr,
            [self](const QList<PlexServer>& servers) {
              if (servers.isEmpty()) return self->fail({FutureError::Kind::Failed, "No Plex servers found"});
              // Only this entry's own server: another one's sections would be
              // saved under this entry.
              const PlexServer* own = nullptr;
              for (const PlexServer& s : servers)
                if (s.clientIdentifier == self->entry.serverId) own = &s;
              if (!own) return self->fail({FutureError::Kind::Failed, "Server not found"});
              self->serverRecord = *own;
              self->connectionStep();
            },
            [self](const FutureError& error) { self->fail(error); });
  }

  void connectionStep() {
    auto self = shared_from_this();
    // A picked address is used without testing it first; the limit in sectionsStep() catches one
    // that does not answer.
    if (auto picked = _pickPlexConnection(*session, serverRecord)) {
      chosen = serverRecord.copyWith({*picked});
      return sectionsStep();
    }
    // Reached only when the record has no connections at all, since _pickPlexConnection()
    // otherwise falls back to the automatic order.
    session->findFastestConnection(serverRecord.connections)
        .then(
            nullptr,
            [self](const std::optional<PlexConnection>& winner) {
              if (!winner) return self->fail({FutureError::Kind::Failed, "Could not connect to any server address"});
              self->chosen = self->serverRecord.copyWith({*winner});
              self->sectionsStep();
            },
            [self](const FutureError& error) { self->fail(error); });
  }

  void sectionsStep() {
    auto self = shared_from_this();
    // Last check before the section request. Cancelled runs that were let through by homeUser()
    // end here, with the session disposed and no message.
    if (cancelled) {
      dispose();
      logI("[Plex] Cancelled before fetchSections, aborting load.");
      return;
    }
    // Taken from the window's clock, the same one that drives the limit, so the logged durations
    // agree with it.
    sectionsStartMs = context->clock().now().count();
    toolkit::withTimeout(session->fetchSections(*chosen), context->clock(), toolkit::Millis(10000),
                         "Saved connection timed out",
                         [self] {
                           logW("[Plex] *** Saved connection timed out after 10 seconds, will retry with all "
                                "connections ***");
                           self->timedOut = true;
                         })
        .then(
            nullptr,
            [self](const QList<PlexLibrarySection>& sections) {
              logI(QStringLiteral("[Plex] SUCCESS! Fetched %1 sections in %2ms")
                       .arg(sections.size())
                       .arg(self->context->clock().now().count() - self->sectionsStartMs));
              self->sections = sections;
              self->loaded();
            },
            [self](const FutureError& error) {
              logW(QStringLiteral("[Plex] First attempt FAILED after %1ms: %2")
                       .arg(self->context->clock().now().count() - self->sectionsStartMs)
                       .arg(QString::fromStdString(error.message)));
              // Only a timeout leads to the retry, recognised by the callback's flag or by the
              // error kind. Any other error, such as a refused request, would not be helped by the
              // same steps and is reported at once.
              if (!self->timedOut && error.kind != FutureError::Kind::TimedOut) return self->fail(error);
              self->retryAll();
            });
  }

  void retryAll() {
    auto self = shared_from_this();
    // Starts from `serverRecord`, because `chosen` holds nothing but the address that has just
    // timed out.
    session->findFastestConnection(serverRecord.connections)
        .then(
            nullptr,
            [self](const std::optional<PlexConnection>& winner) {
              if (!winner) return self->fail({FutureError::Kind::Failed, "Could not connect to any server address"});
              self->chosen = self->serverRecord.copyWith({*winner});
              self->session->fetchSections(*self->chosen)
                  .then(
                      nullptr,
                      [self, winner](const QList<PlexLibrarySection>& sections) {
                        self->sections = sections;
                        // The address is stored only after it has delivered the sections, so one
                        // that passes the connection test but fails the request is not remembered.
                        // Without a preferences object the load still succeeds.
                        if (auto prefs = globals(*self->context).prefs)
                          prefs->setString("plex.connection." + self->serverRecord.clientIdentifier, winner->uri);
                        logI("[Plex] Updated saved connection preference to: " + winner->uri);
                        self->loaded();
                      },
                      [self](const FutureError& error) { self->fail(error); });
            },
            [self](const FutureError& error) { self->fail(error); });
  }

  // The common end for errors of the load. After a cancel it only disposes and logs, since the
  // user has already left; otherwise the loading dialog closes before the toast appears.
  void fail(const FutureError& error) {
    if (cancelled) {
      dispose();
      logI("[Plex] Error after cancellation or unmounted context, aborting error UI.");
      return;
    }
    logE("[Plex] Error loading collections: " + QString::fromStdString(error.message));
    dispose();
    closeLoading();
    drawerToast(*context,
                error.kind == FutureError::Kind::TimedOut
                    ? QStringLiteral("Request timed out. Please check your connection to the Plex server.")
                    : "Error loading collections: " + QString::fromStdString(error.message),
                5000);
  }

  void loaded() {
    // Disposing comes before the cancel check so that both ways out release the session. Nothing
    // after this needs it: the sections and the chosen server are already held by the run.
    dispose();
    if (cancelled) {
      logI("[Plex] Load completed but dialog was cancelled or context unmounted, skipping UI.");
      return;
    }
    closeLoading();
    showCollections();
  }

  // ---- collections dialog ----
  QList<QString> selection;  // in selection order
  QSet<QString> opening;
  QPointer<toolkit::Route> collections;
  QPointer<QPushButton> saveButton;
  bool collectionsClosed = false;

  // Compares as sets, ignoring the order of ticking. Equal sizes plus every opening key present
  // means equal, which holds because `selection` has no duplicates. Opening with 1 and 2 and
  // ending with 2, 1 is no change; ending with 1, 3 is one.
  bool changed() const {
    if (selection.size() != opening.size()) return true;
    for (const QString& key : opening)
      if (!selection.contains(key)) return true;
    return false;
  }
  void closeCollections() {
    if (collectionsClosed) return;
    // Marked first, so a second call, for example from the prompt's result handler after a save,
    // returns early. The pop handler is then cleared, as it would lead back into back().
    collectionsClosed = true;
    if (collections) collections->setWillPop({});
    removeRoute(collections);
  }
  // Keeps `selection` free of duplicates, which changed() relies on, and disables Save while
  // nothing is ticked.
  void toggle(const QString& key, bool on) {
    if (on && !selection.contains(key)) selection << key;
    if (!on) selection.removeAll(key);
    if (saveButton) saveButton->setEnabled(!selection.isEmpty());
  }

  void showCollections() {
    auto self = shared_from_this();
    for (const auto& [key, value] : entry.enabledSections) {
      // Both Live TV spellings become one key, so an entry that has both yields a single tick.
      // `opening` is taken after this mapping, so the mapping alone does not count as an unsaved
      // change.
      const QString k = key == "livetv" ? kLiveTvKey : key;
      if (!selection.contains(k)) selection << k;
    }
    opening = QSet<QString>(selection.begin(), selection.end());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    if (shownUser) column->addWidget(dialogMessage("Plex home user: " + *shownUser, 0.8));
    column->addWidget(dialogMessage("COLLECTIONS SHOWN IN LEFT DRAWER", 0.6));
    column->addWidget(new TickRow("Live TV", "LIVE TV", menu_icons::kLiveTv, selection.contains(kLiveTvKey),
                                  [self](bool on) { self->toggle(kLiveTvKey, on); }));
    if (sections.isEmpty()) column->addWidget(dialogMessage("No collections available", 0.7));
    for (const PlexLibrarySection& s : sections) {
      const QString key = s.key;
      column->addWidget(new TickRow(s.title, s.type.toUpper(), sectionIcon(s.type), selection.contains(key),
                                    [self, key](bool on) { self->toggle(key, on); }));
    }
    // Closes the collections dialog without the save prompt, so pending ticks are dropped even if
    // the user then cancels the removal.
    auto* remove = new FocusableDialogOption("Remove Server", [self] {
      self->closeCollections();
      _confirmRemovePlexServer(*self->context, self->entry, self->drawer);
    }, false, menu_icons::kDelete);
    remove->setStyleSheet("color: #ef5350;");
    column->addWidget(remove);
    auto* frame = new DialogFrame(entry.displayName, content,
                                  {{"Cancel", [self] { self->back(); }}, {"Save", [self] { self->save(); }}});
    frame->setObjectName("PlexCollectionsDialog");
    // Looked up by its label, which must stay the same as the one given to the frame above.
    // toggle() checks the pointer, as the button may be gone.
    saveButton = frame->button("Save");
    if (saveButton) {
      saveButton->setStyleSheet("QPushButton { color: #66bb6a; font-weight: bold; padding: 6px 12px; border: none; }"
                                "QPushButton:disabled { color: rgba(255,255,255,80); }"
                                "QPushButton:focus { background: rgba(102, 187, 106, 40); }");
      saveButton->setEnabled(!selection.isEmpty());
    }
    collections = pushDialog(*context, frame, "PlexCollections");
    // Each attempt to pop the dialog is refused and handed to back(), which closes it directly or
    // asks about unsaved changes first.
    collections->setWillPop([self] {
      self->back();
      return false;
    });
  }

  void back() {
    if (!changed()) return closeCollections();
    auto self = shared_from_this();
    auto route = std::make_shared<QPointer<toolkit::Route>>();
    auto* frame = new DialogFrame("Save changes?", dialogMessage("You have unsaved changes to your collections.", 1.0),
                                  {{"Discard", [self, route] {
                                      // Only the prompt is removed here; its result handler below
                                      // then closes the collections dialog.
                                      removeRoute(*route);
                                    }},
                                   {"Save", [self, route] {
                                      removeRoute(*route);
                                      if (!self->collectionsClosed) self->save();
                                    }, true}});
    frame->setObjectName("PlexSavePrompt");
    *route = pushDialog(*context, frame, "PlexSavePrompt");
    (*route)->result().then(nullptr, [self](const QVariant&) {
      // Discard, or a dismissal, keeps the stored choice; a save closes itself.
      if (!self->saving) self->closeCollections();
    });
  }

  // Set by save() and never reset. The prompt's result handler reads it to leave closing to
  // save(), so save() must have set it by the time that handler runs.
  bool saving = false;
  void save() {
    auto self = shared_from_this();
    saving = true;
    std::vector<std::pair<QString, QString>> map;
    // Entries follow the order of ticking. A section with key 3, title Films and type movie
    // becomes the pair "3" and "Films|movie". A selected key that the server no longer lists finds
    // no section and is left out, so the count in the toast can be lower than the number of
    // selected keys.
    for (const QString& key : selection) {
      if (key == kLiveTvKey) {
        map.emplace_back(key, "Live TV|livetv");
        continue;
      }
      for (const PlexLibrarySection& s : sections)
        if (s.key == key) map.emplace_back(key, s.title + "|" + s.type);
    }
    // `chosen` carries just the connection in use, so the record handed over lists that single
    // address and not all those in `serverRecord`.
    std::optional<QJsonObject> json;
    if (chosen) json = chosen->toJson();
    plex->updateEnabledSections(entry.serverId, map, json)
        .then(nullptr, [self, count = map.size()](const Done&) {
          // The toast depends on the reload: it is skipped when the step returns false. The dialog
          // stays open until the update has answered and closes on success and failure alike.
          if (self->drawer.reloadPlexEntries()) {
            drawerToast(*self->context, QStringLiteral("Updated %1 collection(s)").arg(count), 2000);
          }
          self->closeCollections();
        }, [self](const FutureError& error) {
          logE("[Plex] Saving the collections failed: " + QString::fromStdString(error.message));
          self->closeCollections();
        });
  }
};

}  // namespace

void showPlexServerActions(WindowContext& context, const DrawerPlexEntry& entry, PlexServerDrawerSteps drawer) {
  logI(QStringLiteral("[Plex] ===== Plex server actions: %1 (id %2, cached server record: %3) =====")
           .arg(entry.displayName, entry.serverId)
           .arg(entry.serverJson ? "yes" : "no"));
  // Must run before `drawer` is moved into the run below, which leaves this copy without usable
  // callbacks.
  drawer.closeDrawer();
  auto run = std::make_shared<PlexRun>();
  run->context = &context;
  run->plex = context.service<DrawerEnvironment>().plex;
  run->entry = entry;
  run->drawer = std::move(drawer);
  QPointer<WindowContext> window(&context);
  // The timer callback holds the run, which keeps it alive until start() creates its own
  // references. The window may close during the 100 ms, so it is checked again, and no toast is
  // attempted without it.
  context.clock().singleShot(toolkit::Millis(100), &context, [run, window] {
    if (!window || !run->plex) {
      if (window) drawerToast(*window, "Unable to open Plex server", 3000);
      return;
    }
    run->start();
  });
}

// The returned future completes after a removal, a cancel and a failed removal alike, so its
// completion does not tell whether the server is gone.
Future<Done> _confirmRemovePlexServer(WindowContext& context, const DrawerPlexEntry& entry,
                                      PlexServerDrawerSteps drawer) {
  toolkit::Promise<Done> done;
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  QPointer<WindowContext> window(&context);
  std::shared_ptr<PlexPort> plex = context.service<DrawerEnvironment>().plex;
  // Starts as false, so closing the dialog in some way other than the Remove button counts as a
  // cancel. The button sets it before removing the route, because the result handler reads it.
  auto answer = std::make_shared<bool>(false);
  auto* frame = new DialogFrame(
      "Remove Plex Server?",
      dialogMessage("Are you sure you want to remove \"" + entry.displayName + "\"? This action cannot be undone.", 1.0),
      {{"Cancel", [route] { removeRoute(*route); }},
       {"Remove", [route, answer] {
          *answer = true;
          removeRoute(*route);
        }}});
  frame->setObjectName("PlexRemoveDialog");
  if (QPushButton* remove = frame->button("Remove"))
    remove->setStyleSheet("QPushButton { color: white; background: #d32f2f; padding: 6px 12px; border: none; }"
                          "QPushButton:focus { background: #f44336; }");
  *route = pushDialog(context, frame, "PlexRemove");
  (*route)->result().then(nullptr, [done, answer, window, plex, entry, drawer](const QVariant&) {
    if (!*answer || !window || !plex) return done.complete({});
    // The drawer's rows are reloaded only after the removal has succeeded. The window is checked
    // again for the toast, since it may have closed while the request ran.
    plex->removeServer(entry.serverId).then(nullptr, [done, window, entry, drawer](const Done&) {
      drawer.reloadPlexEntries();
      if (window) drawerToast(*window, "Removed " + entry.displayName, 2000);
      done.complete({});
    }, [done](const FutureError&) { done.complete({}); });
  });
  return done.future();
}

}  // namespace app
