/*
 * Drives the Plex server dialogs: the list of linked servers, and the loading, editing and removal
 * of one server's collections. Loading runs as a chain of futures behind a spinner: create a
 * service, settle the home user, find the server record, pick a connection, fetch the sections.
 * Both outcomes go through one `finish` callback, which either shows a toast or opens a
 * ManagementDialog on the result. The dialogs report through promises, and their callbacks close
 * them through a route holder that is filled after the push. Objects that may vanish while a
 * future is pending are held by QPointer and tested before use.
 */
#include "plex/plex_server_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "future/timeout.h"
#include "navigator/navigator.h"
#include "overlay/toast_overlay.h"
#include "plex/plex_debug.h"
#include "plex/plex_dialog_parts.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_service.h"
#include "widgets/dialog_frame.h"
#include "window_context/window_context.h"

namespace app {

using plex::Done;
using plex::Future;
using plex::FutureError;
using plex::PlexServer;

namespace {

const QString kRowStyle = QStringLiteral(
    "QCheckBox, QRadioButton, QPushButton { color: white; font-size: 16px; padding: 4px; }"
    " QCheckBox:focus, QRadioButton:focus, QPushButton:focus { color: #e5a00d; }");

// The button has no parent yet; adding it to a layout that sits on a widget gives it one. The one
// name serves both as object name and as focus node name, so it should be unique within a dialog,
// as the numbered row names are.
QPushButton* rowButton(const QString& name, const QString& text) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setFlat(true);
  b->setStyleSheet(kRowStyle);
  new toolkit::FocusNode(b, name);
  return b;
}


// Pops `route` once; later calls do nothing.
void popRoute(const QPointer<toolkit::Route>& route) {
  // The QPointer turns null once the route object is deleted, so a late callback stops at the
  // first test. The other two cover a route that still exists but is no longer active or has no
  // navigator.
  if (route && route->isActive() && route->navigator()) route->navigator()->removeRoute(route);
}

// What loading hands to the management dialog. `server` holds the record narrowed to the one
// connection that delivered `sections`, and `save` stores that record. On failure a default value
// is passed and goes unread.
struct Loaded {
  std::optional<PlexServer> server;
  QList<plex::PlexLibrarySection> sections;
};

// Decides two things: whether a failed section request is retried over other connections, and
// which error text the user sees.
bool isTimeout(const FutureError& e) { return e.kind == FutureError::Kind::TimedOut; }

// Shows one row per user and completes with the chosen one. `preselected` must be a valid index
// into a non-empty `users`, because the "Use Selected" button copies `users[preselected]` while
// the dialog is being built. The caller guarantees this by asking only when there are at least two
// users.
Future<plex::PlexHomeUser> pickHomeUser(toolkit::WindowContext& context, const QList<plex::PlexHomeUser>& users,
                                        int preselected) {
  plex::Promise<plex::PlexHomeUser> promise;
  auto* content = new QWidget();
  auto* v = new QVBoxLayout(content);
  v->addWidget(dialogMessage(
      QStringLiteral("Choose which Plex Home user should be used when loading collections from this server."), 0.8));
  // The click handlers are created before the route exists, so they share this holder, which is
  // filled after the push. Capturing the route directly would give them an empty pointer.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  for (int i = 0; i < users.size(); ++i) {
    QString text = (i == preselected ? QStringLiteral("\u2714 ") : QString()) + users[i].title;
    if (users[i].isRestricted()) text += QStringLiteral("\nRestricted user");
    auto* row = rowButton(QStringLiteral("homeUserRow%1").arg(i), text);
    // The user is captured by value, since the `users` reference may be gone by the time of the
    // click.
    QObject::connect(row, &QPushButton::clicked, row, [promise, route, user = users[i]] {
      promise.complete(user);
      popRoute(*route);
    });
    v->addWidget(row);
  }
  auto* frame = new DialogFrame(QStringLiteral("Select Plex Home user"), content,
                                {{QStringLiteral("Use Selected"), [promise, route, user = users[preselected]] {
                                    promise.complete(user);
                                    popRoute(*route);
                                  }, true}});
  toolkit::Route* pushed = pushDialog(context, frame, QStringLiteral("/plex/home_user"));
  *route = pushed;
  return promise.future();
}

// Asks a two-way question: true for the `yes` button, false for the `no` button or for a dialog
// closed in some other way.
Future<bool> confirm(toolkit::WindowContext& context, const QString& title, const QString& message,
                     const QString& no, const QString& yes) {
  plex::Promise<bool> promise;
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  auto* frame = new DialogFrame(title, dialogMessage(message, 0.8),
                                {{no, [promise, route] { promise.complete(false); popRoute(*route); }, true},
                                 {yes, [promise, route] { promise.complete(true); popRoute(*route); }}});
  toolkit::Route* pushed = pushDialog(context, frame, QStringLiteral("/plex/confirm"));
  *route = pushed;
  // A button completes the promise before it pops the route, so its answer comes first and this
  // later false must not replace it. Without this handler, a dialog closed without a button would
  // leave the caller waiting.
  pushed->result().then(nullptr, [promise](const QVariant&) { promise.complete(false); });
  return promise.future();
}

// One open management dialog. The object lives as long as some callback holds a shared pointer to
// it, so it can outlast its route while a save or removal is still running. `closed_` completes
// when the route ends, except during removal, where `removeServer` takes over that duty.
class ManagementDialog {
 public:
  ManagementDialog(toolkit::WindowContext& context, PlexProviderEntry entry, Loaded loaded, PlexProviderRegistry* registry,
                   plex::Promise<Done> closed)
      : context_(context), entry_(std::move(entry)), loaded_(std::move(loaded)), registry_(registry),
        closed_(std::move(closed)) {
    // Only the keys matter in `selection_`, so the values stay empty; `save` builds the real
    // values from the loaded sections.
    for (const QString& key : entry_.enabledSections.keys()) selection_.set(key, {});
    // The snapshot must be taken after the loop, because `hasChanges` compares the later selection
    // with it.
    initial_ = selection_;
  }

  // Builds the rows, pushes the route and hooks its events. `self_` must be set before this call:
  // the handlers installed here lead to methods that lock it to keep the object alive across a
  // confirmation or a registry call.
  void open(const std::shared_ptr<ManagementDialog>& self) {
    auto* content = new QWidget();
    auto* v = new QVBoxLayout(content);
    v->addWidget(dialogMessage(QStringLiteral("COLLECTIONS SHOWN IN LEFT DRAWER"), 0.7));
    // Live TV is not one of the loaded sections, so it gets its own row, even when the server has
    // no collections.
    addRow(v, self, QLatin1String(kPlexLiveTvSectionKey), QStringLiteral("Live TV"), QStringLiteral("livetv"));
    if (loaded_.sections.isEmpty()) v->addWidget(dialogMessage(QStringLiteral("No collections available"), 0.6));
    for (const auto& s : loaded_.sections) addRow(v, self, s.key, s.title, s.type);
    auto* remove = rowButton(QStringLiteral("removeServer"), QStringLiteral("\U0001F5D1 Remove Server"));
    remove->setStyleSheet(QStringLiteral("QPushButton { color: #ef5350; font-size: 16px; }"
                                         " QPushButton:focus { color: #ff8a80; }"));
    QObject::connect(remove, &QPushButton::clicked, remove, [self] { self->removeServer(); });
    v->addWidget(remove);
    frame_ = new DialogFrame(entry_.displayName, content,
                             {{QStringLiteral("Cancel"), [self] { self->handleBack(); }},
                              {QStringLiteral("Save"), [self] { self->save(); }}});
    frame_->setObjectName(QStringLiteral("PlexServerManagementDialog"));
    route_ = pushDialog(context_, frame_, QStringLiteral("/plex/manage"));
    // Stops a back request and lets `handleBack` decide, since unsaved changes may need a question
    // first. Once `leave` has set `leaving_`, the answer is true, so the dialog's own closing is
    // not stopped by this check.
    route_->setWillPop([self] {
      if (self->leaving_) return true;
      self->handleBack();
      return false;
    });
    // Covers the ordinary ways out with one completion. During removal the route ends before the
    // confirmation is answered, so completing here would tell the caller too early.
    route_->result().then(nullptr, [self](const QVariant&) {
      if (!self->removing_) self->closed_.complete({});
    });
    // Needs `frame_`, so it comes after the frame is built. It also sets the button's first state:
    // an entry with no enabled sections opens with Save disabled.
    updateSave();
  }

 private:
  void addRow(QVBoxLayout* v, const std::shared_ptr<ManagementDialog>& self, const QString& key, const QString& title,
              const QString& type) {
    auto* box = new QCheckBox(plexSectionRowText(title, type));
    box->setObjectName(QStringLiteral("manage_") + key);
    box->setStyleSheet(kRowStyle);
    box->setChecked(selection_.contains(key));
    new toolkit::FocusNode(box, box->objectName());
    // `clicked` fires on user action and not on `setChecked`, so filling in the first state above
    // does not run this handler.
    QObject::connect(box, &QCheckBox::clicked, box, [self, key](bool on) {
      if (on) {
        self->selection_.set(key, {});
      } else {
        self->selection_.remove(key);
      }
      self->updateSave();
    });
    v->addWidget(box);
  }

  // Save is available only while at least one key is selected. `frame_` can be null if the dialog
  // has already been destroyed.
  void updateSave() {
    if (frame_) {
      if (QPushButton* b = frame_->button(QStringLiteral("Save"))) b->setEnabled(!selection_.isEmpty());
    }
  }

  // Compares the two key sets, ignoring order. With equal sizes, finding each initial key is
  // enough: {1, 2} against {1, 3} has size 2 on both sides, but 2 is missing, so it counts as
  // changed. Unticking a row and ticking it again counts as unchanged.
  bool hasChanges() const {
    if (selection_.size() != initial_.size()) return true;
    for (const QString& key : initial_.keys()) {
      if (!selection_.contains(key)) return true;
    }
    return false;
  }

  // The flag must be set before the pop, or the will-pop handler could treat this as a new back
  // request and ask again.
  void leave() {
    leaving_ = true;
    popRoute(route_);
  }

  void handleBack() {
    if (!hasChanges()) return leave();
    // This strong reference keeps the object alive while the question is open; the callback uses
    // `this` and relies on `self` for it.
    auto self = self_.lock();
    confirm(context_, QStringLiteral("Save changes?"), QStringLiteral("You have unsaved changes to your collections."),
            QStringLiteral("Discard"), QStringLiteral("Save"))
        .then(nullptr, [this, self](const bool& save) {
          if (save) {
            this->save();
          } else {
            leave();
          }
        });
  }

  // Turns the selected keys into the stored form and closes once the registry has updated. A
  // section with key 3, title Films and type movie is stored as 3 -> "Films|movie". A selected key
  // without a loaded section is left out: with keys 1 and 7 selected and only 1 loaded, the map
  // holds just key 1.
  void save() {
    OrderedTextMap map;
    for (const QString& key : selection_.keys()) {
      // The Live TV key has no loaded section to take a title and type from, so it gets a fixed
      // value.
      if (key == QLatin1String(kPlexLiveTvSectionKey)) {
        map.set(key, QLatin1String(kPlexLiveTvSectionValue));
        continue;
      }
      for (const auto& s : loaded_.sections) {
        if (s.key == key) map.set(key, s.title + QStringLiteral("|") + s.type);
      }
    }
    std::optional<QJsonObject> json;
    // Stores the server record along with the sections, so the next load can read it from the
    // entry and skip discovery.
    if (loaded_.server) json = loaded_.server->toJson();
    auto self = self_.lock();
    registry_->updateEnabledSections(entry_.serverId, map, json).then(nullptr, [this, self, map](const Done&) {
      context_.toasts().show(QStringLiteral("Updated %1 collection(s)").arg(map.size()), toolkit::Millis(2000));
      leave();
    });
  }

  // Closes the management dialog first and then asks, so the question does not sit on top of it.
  // `removing_` must be set before `leave`, since the route's result handler reads it. From here
  // on each outcome completes `closed_` itself: declined, removed or failed.
  void removeServer() {
    removing_ = true;
    leave();
    auto self = self_.lock();
    confirm(context_, QStringLiteral("Remove Plex Server?"),
            QStringLiteral("Are you sure you want to remove \"") + entry_.displayName +
                QStringLiteral("\"? This action cannot be undone."),
            QStringLiteral("Cancel"), QStringLiteral("Remove"))
        .then(nullptr, [this, self](const bool& remove) {
          if (!remove) return closed_.complete({});
          registry_->removeServer(entry_.serverId).then(
              nullptr,
              [this, self](const Done&) {
                context_.toasts().show(QStringLiteral("Removed ") + entry_.displayName, toolkit::Millis(2000));
                closed_.complete({});
              },
              [this, self](const FutureError&) { closed_.complete({}); });
        });
  }

 public:
  // Weak, because a strong pointer to itself would keep the object alive for good.
  std::weak_ptr<ManagementDialog> self_;

 private:
  // Held by reference, so the window context must outlive the dialog and its pending callbacks.
  toolkit::WindowContext& context_;
  PlexProviderEntry entry_;
  Loaded loaded_;
  PlexProviderRegistry* registry_;
  plex::Promise<Done> closed_;
  OrderedTextMap selection_;
  OrderedTextMap initial_;
  QPointer<DialogFrame> frame_;
  QPointer<toolkit::Route> route_;
  bool leaving_ = false;
  bool removing_ = false;
};

}  // namespace

// Puts up the spinner, defines the later steps as callbacks and starts them with the bootstrap at
// the end. The returned future stays open through loading and, if that succeeds, through the
// management dialog too.
Future<Done> showPlexServerManagementDialog(toolkit::WindowContext& context, const PlexProviderEntry& entry,
                                            PlexManagementLimits limits) {
  plex::Promise<Done> closed;
  const PlexEnvironment env = plexEnvironmentOf(context);
  toolkit::Clock& clock = env.clock ? *env.clock : context.clock();
  // Tells `finish` whether the window's navigator still exists, because `context` itself is
  // captured by plain reference and cannot be tested.
  QPointer<toolkit::Navigator> navigator = &context.navigator();

  auto* spinner = new DialogFrame(QString(), dialogMessage(QStringLiteral("Loading collections..."), 0.9), {});
  toolkit::RouteOptions loadingOptions;
  loadingOptions.kind = toolkit::RouteKind::Dialog;
  loadingOptions.name = QStringLiteral("/plex/loading");
  loadingOptions.barrierDismissible = false;
  QPointer<toolkit::Route> loading = context.navigator().push(spinner, loadingOptions);

  // `finish` and `loadServer` are created before the service exists, so they share this slot. It
  // stays empty when the bootstrap fails, which is why `finish` tests it.
  auto serviceHolder = std::make_shared<std::shared_ptr<PlexService>>();
  auto finish = [&context, navigator, loading, serviceHolder, closed, entry, env](const FutureError* error,
                                                                                  Loaded loaded) {
    // The order matters: the service is disposed and the spinner removed on every outcome, and the
    // navigator is checked before `context` is touched. If the navigator is gone, the future
    // completes without a toast or dialog.
    if (*serviceHolder) (*serviceHolder)->dispose();
    popRoute(loading);
    if (!navigator) return closed.complete({});
    if (error) {
      context.toasts().show(isTimeout(*error)
                                ? QStringLiteral("Request timed out. Please check your connection to the Plex server.")
                                : QStringLiteral("Error loading collections: ") + plex::errorText(*error),
                            toolkit::Millis(5000));
      return closed.complete({});
    }
    auto dialog = std::make_shared<ManagementDialog>(context, entry, std::move(loaded), env.registry, closed);
    dialog->self_ = dialog;
    dialog->open(dialog);
  };

  // Passing the error's address is enough, since `finish` reads it before returning and does not
  // keep it.
  auto fail = [finish](const FutureError& e) { finish(&e, {}); };
  auto failText = [fail](const QString& text) { fail(FutureError{FutureError::Kind::Failed, text.toStdString()}); };

  // Steps 4 to 6: the server record, a connection, the sections.
  auto loadServer = [&clock, entry, limits, serviceHolder, finish, fail, failText]() {
    // Read when the step runs, not when the lambda is made, because the slot was still empty then.
    auto service = *serviceHolder;
    Future<PlexServer> record;
    // A record stored with the entry avoids a discovery request. One that cannot be parsed becomes
    // a failed future, so both branches report errors through the same `fail` below.
    if (entry.serverJson) {
      try {
        record = Future<PlexServer>::ready(PlexServer::fromJson(*entry.serverJson));
      } catch (const std::exception& e) {
        record = plex::failedWith<PlexServer>(QString::fromUtf8(e.what()));
      }
    } else {
      record = plex::chain(toolkit::withTimeout(service->repository().fetchServers(), clock, limits.discovery,
                                                "Server discovery timed out after 30 seconds"),
                           [entry](const QList<PlexServer>& servers) {
                             for (const auto& s : servers) {
                               if (s.clientIdentifier == entry.serverId) return Future<PlexServer>::ready(s);
                             }
                             return plex::failedWith<PlexServer>(QStringLiteral("Server not found"));
                           });
    }
    record.then(
        nullptr,
        [&clock, service, limits, finish, fail, failText](const PlexServer& server) {
          auto withConnection = [&clock, service, server, limits, finish, fail, failText](
                                    const std::optional<plex::PlexConnection>& connection) {
            if (!connection) return failText(QStringLiteral("Exception: Could not connect to any server address"));
            // Narrowing the record to one connection ties the section request to the address just
            // picked, and the same record is later handed to `save`.
            const PlexServer narrowed = server.copyWith({*connection});
            toolkit::withTimeout(service->repository().fetchSections(narrowed), clock, limits.savedConnection,
                                 "Saved connection timed out")
                .then(
                    nullptr,
                    [finish, narrowed](const QList<plex::PlexLibrarySection>& sections) {
                      finish(nullptr, Loaded{narrowed, sections});
                    },
                    [service, server, finish, fail, failText](const FutureError& error) {
                      // Only a timeout leads to a second try, since another address may answer in
                      // time. Other errors end the loading at once.
                      if (!isTimeout(error)) return fail(error);
                      plexDebug(QStringLiteral("[Plex] *** Saved connection timed out after 10 seconds, will retry "
                                               "with all connections ***"));
                      // Uses the full `server.connections`, not the narrowed record, which holds
                      // just the address that timed out.
                      service->findFastestConnection(server.connections)
                          .then(nullptr, [service, server, finish, fail, failText](
                                             const std::optional<plex::PlexConnection>& found) {
                            if (!found) return failText(QStringLiteral("Exception: Could not connect to any server address"));
                            const PlexServer retry = server.copyWith({*found});
                            service->repository().fetchSections(retry).then(
                                nullptr,
                                [service, retry, finish, found](const QList<plex::PlexLibrarySection>& sections) {
                                  // The address is saved only after it has delivered the sections,
                                  // so the next load starts from one that worked.
                                  service->saveServerConnection(retry.clientIdentifier, found->uriText());
                                  finish(nullptr, Loaded{retry, sections});
                                },
                                fail);
                          });
                    });
          };
          // The saved address is tried first, which avoids testing the whole list; the search runs
          // only when no connection can be picked.
          const auto picked = pickPlexConnection(service->getSavedConnectionUri(server.clientIdentifier), server);
          if (picked) return withConnection(picked);
          service->findFastestConnection(server.connections).then(nullptr, withConnection, fail);
        },
        fail);
  };

  PlexService::bootstrap(env, clock, PlexServiceOptions::standard())
      .then(
          nullptr,
          [&context, serviceHolder, loadServer](const std::shared_ptr<PlexService>& service) {
            *serviceHolder = service;
            // Step 3: a home user, when the account has several.
            plex::chain(service->listHomeUsers(), [service](const QList<plex::PlexHomeUser>& users) {
              // Pairs the users with the current token so that one callback sees both. A missing
              // token becomes an empty string.
              return service->readToken().map([users](const std::optional<QString>& token) {
                return std::make_pair(users, token.value_or(QString()));
              });
            }).then(
                nullptr,
                [&context, service, loadServer](const std::pair<QList<plex::PlexHomeUser>, QString>& found) {
                  const auto& [users, token] = found;
                  if (users.size() <= 1) return loadServer();
                  // The first user whose token equals the current one is preselected: for tokens
                  // a, b, b and current token b that is index 1. Without a match, index 0 stands,
                  // which is valid because the list has at least two users here.
                  int preselected = 0;
                  for (int i = 0; i < users.size(); ++i) {
                    if (users[i].authToken == token) {
                      preselected = i;
                      break;
                    }
                  }
                  pickHomeUser(context, users, preselected)
                      .then(nullptr, [service, loadServer](const plex::PlexHomeUser& user) {
                        // Loading goes on even if the chosen user could not be applied, as it does
                        // when the user list fails to load.
                        service->applyHomeUser(user).then(nullptr, [loadServer](const Done&) { loadServer(); },
                                                          [loadServer](const FutureError&) { loadServer(); });
                      }, [loadServer](const FutureError&) { loadServer(); });
                },
                [loadServer](const FutureError& error) {
                  plexDebug(QStringLiteral("[Plex] Failed to load/select home users for management dialog: ") +
                            plex::errorText(error));
                  loadServer();
                });
          },
          fail);
  return closed.future();
}

// Waits for the registry, then shows either the setup page or the list. With no entries, the
// future completes when the setup page closes.
Future<Done> showPlexPreviewDialog(toolkit::WindowContext& context) {
  const PlexEnvironment env = plexEnvironmentOf(context);
  plex::Promise<Done> closed;
  // The registry may take a while, so this shows whether the window's root widget still exists
  // before `context` is used.
  QPointer<QWidget> root = context.root();
  env.registry->ensureInitialized().then(nullptr, [&context, env, closed, root](const Done&) {
    if (!root) return closed.complete({});
    const auto entries = env.registry->entries();
    if (entries.empty()) {
      toolkit::Route* page = openPlexSetupPage(context);
      page->result().then(nullptr, [closed](const QVariant&) { closed.complete({}); });
      return;
    }
    auto route = std::make_shared<QPointer<toolkit::Route>>();
    auto* content = new QWidget();
    auto* v = new QVBoxLayout(content);
    v->addWidget(dialogMessage(QStringLiteral("Select a server to manage collections:"), 0.8));
    // Holds what to open once the list has closed. It stays empty when the user just closes the
    // list, and then nothing follows.
    auto next = std::make_shared<std::function<void()>>();
    for (size_t i = 0; i < entries.size(); ++i) {
      const PlexProviderEntry entry = entries[i];
      // Movies and shows together get their own icon, so that case is tested before the single
      // ones; an entry with neither gets the cloud.
      const QString icon = entry.hasMovies && entry.hasShows ? QStringLiteral("\U0001F4DA")
                           : entry.hasMovies                ? QStringLiteral("\U0001F39E")
                           : entry.hasShows                 ? QStringLiteral("\U0001F4FA")
                                                            : QStringLiteral("\u2601");
      auto* card = rowButton(QStringLiteral("linkedServer%1").arg(i),
                             icon + QStringLiteral("  ") + entry.displayName + QStringLiteral("\n") +
                                 QStringLiteral("%1 collection(s) enabled").arg(entry.enabledSections.size()) +
                                 QStringLiteral("   \u203A"));
      // `next` must be set before the pop, because the route's result handler runs it.
      QObject::connect(card, &QPushButton::clicked, card, [&context, route, next, entry] {
        *next = [&context, entry] { showPlexServerManagementDialog(context, entry); };
        popRoute(*route);
      });
      v->addWidget(card);
    }
    auto* add = rowButton(QStringLiteral("addNewServer"), QStringLiteral("\uFF0B Add New Server"));
    QObject::connect(add, &QPushButton::clicked, add, [&context, route, next] {
      *next = [&context] { openPlexSetupPage(context); };
      popRoute(*route);
    });
    v->addWidget(add);
    auto* frame = new DialogFrame(QStringLiteral("Plex Servers"), content,
                                  {{QStringLiteral("Close"), [route] { popRoute(*route); }}});
    frame->setObjectName(QStringLiteral("PlexServersListDialog"));
    toolkit::Route* pushed = pushDialog(context, frame, QStringLiteral("/plex/servers"));
    *route = pushed;
    pushed->result().then(nullptr, [closed, next](const QVariant&) {
      // The list closes before the next dialog opens: one of them at a time.
      if (*next) (*next)();
      closed.complete({});
    });
  });
  return closed.future();
}

}  // namespace app
