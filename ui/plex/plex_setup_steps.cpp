// The setup page's steps after sign-in: servers, connection test,
// collections and the save into the registry.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "plex/plex_debug.h"
#include "plex/plex_dialog_parts.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "window_context/window_context.h"

namespace app {

using plex::Done;
using plex::Future;
using plex::FutureError;
using plex::PlexConnection;
using plex::PlexServer;

namespace {
// Carries a Plex account from its list of servers to a saved choice of collections. Discovery
// fills the server list and may select a server, selecting picks and stores a connection, a test
// can replace that connection with a faster one, loading fetches the sections through it, and
// saving hands the ticked ones to the registry. The steps share the page's members: the
// asynchronous methods change them and call rebuild, and the build functions draw a step from
// whatever they hold at that moment. Server and section requests need both a service and a
// selected server or token, and finish at once without them.
const QString kText = QStringLiteral("color: #e0e0e0; font-size: 16px;");
const QString kHeading = QStringLiteral("color: white; font-size: 20px; font-weight: bold;");

// The label is made without a parent; the layout it is added to gives it its owner.
QLabel* text(const QString& t, const QString& style = kText) {
  auto* l = new QLabel(t);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

// A wrapped line centred in the page's width. Added to a column without an
// alignment of its own, so it wraps at the column's width and gets the
// height of its wrapped lines: a wrapped label the layout centres keeps a
// narrow width and the one line's height, and its lines overlap the next.
QLabel* centredText(const QString& t, const QString& style = kText) {
  QLabel* l = text(t, style);
  l->setAlignment(Qt::AlignHCenter);
  return l;
}

// A relay that is not local reads "HTTPS • Remote • Relay": the relay mark is added to the place,
// not put in its stead.
QString connectionSubtitle(const PlexConnection& c) {
  QStringList parts{c.isSecure() ? QStringLiteral("HTTPS") : QStringLiteral("HTTP"),
                    c.local ? QStringLiteral("LAN") : QStringLiteral("Remote")};
  if (c.relay) parts << QStringLiteral("Relay");
  return parts.join(QStringLiteral(" \u2022 "));
}

}  // namespace

// The automatic order of a server's connections: local and secure, local,
// direct and secure, direct, relay and secure, relay, then any.
std::optional<PlexConnection> pickPlexConnection(const std::optional<QString>& savedUri, const PlexServer& server) {
  // A saved address wins only while the server still lists it. One that has gone from the list
  // falls through to the automatic order.
  if (savedUri && !savedUri->isEmpty()) {
    for (const auto& c : server.connections) {
      if (c.uriText() == *savedUri) return c;
    }
  }
  // The tests are tried in turn, so a broad one such as "local" in effect means what the narrower
  // one before it left over: local without HTTPS.
  const std::function<bool(const PlexConnection&)> kinds[] = {
      [](const PlexConnection& c) { return c.local && c.isSecure(); },
      [](const PlexConnection& c) { return c.local; },
      [](const PlexConnection& c) { return !c.local && !c.relay && c.isSecure(); },
      [](const PlexConnection& c) { return !c.local && !c.relay; },
      [](const PlexConnection& c) { return c.relay && c.isSecure(); },
      [](const PlexConnection& c) { return c.relay; },
  };
  for (const auto& kind : kinds) {
    // Kinds form the outer loop, so the list's order matters only between connections of one kind.
    // For a secure remote address followed by a plain LAN one, the LAN one is returned.
    for (const auto& c : server.connections) {
      if (kind(c)) return c;
    }
  }
  // Has to come before first(), which may not be called on an empty list.
  if (server.connections.isEmpty()) return std::nullopt;
  return server.connections.first();
}

// Fetches the servers, brings the registry in line with them, and only then selects one. The page
// may be closed during either wait, so each continuation checks self before touching it; the
// registry pointer is copied out up front for the same reason.
Future<Done> PlexPocPage::discoverServers() {
  if (!service_ || !token_) return Future<Done>::ready({});
  QPointer<PlexPocPage> self(this);
  PlexProviderRegistry* registry = environment_.registry;
  return plex::chain(service_->repository().fetchServers(), [self, registry](const QList<PlexServer>& servers) {
    if (!self) return Future<Done>::ready({});
    self->servers_ = servers;
    // The sections belonged to the selection made before this list arrived.
    self->sections_.clear();
    self->rebuild();
    return registry->syncWithServers(servers).map([self, servers](const Done&) {
      if (!self) return Done{};
      std::optional<PlexServer> locked;
      if (self->isServerLocked()) {
        for (const auto& s : servers) {
          // The dereference relies on isServerLocked() being true only when an id is set.
          if (s.clientIdentifier == *self->options_.lockedServerId) {
            locked = s;
            break;
          }
        }
      }
      if (locked) {
        self->setSelectedServer(*locked, true);
        // Started but not waited for: the returned future can complete while the sections are
        // still loading.
        self->loadSections();
      } else if (self->isServerLocked()) {
        // The one server this page may set up is not in the account's list:
        // choosing another would save it under the locked provider.
      } else if (self->hasSavedServer_) {
        // If the remembered server is no longer in the list, nothing is selected here; another one
        // is not put in its place.
        for (const auto& s : servers) {
          if (self->lastServerId_ && s.clientIdentifier == *self->lastServerId_) {
            self->setSelectedServer(s, false);
            self->loadSections();
            break;
          }
        }
      } else if (!servers.isEmpty()) {
        // A first-time choice selects the server and its connection but does not load its sections
        // yet.
        self->setSelectedServer(servers.first(), false);
      }
      self->rebuild();
      return Done{};
    });
  });
}

std::optional<PlexConnection> PlexPocPage::pickConnectionForServer(const PlexServer& server) const {
  return pickPlexConnection(service_ ? service_->getSavedConnectionUri(server.clientIdentifier) : std::nullopt,
                            server);
}

// Makes a server the current one and stores that choice. It uses service_ without a check, so
// callers must already have one. With resetState false, the known sections and the Live TV state
// are left as they are.
void PlexPocPage::setSelectedServer(const PlexServer& server, bool resetState) {
  const std::optional<PlexConnection> picked = pickConnectionForServer(server);
  // Ticks are keys of this server's sections; the next server's "1" is
  // another collection.
  const bool otherServer = !selectedServer_ || selectedServer_->clientIdentifier != server.clientIdentifier;
  selectedServer_ = server;
  // Set to none when the server offers no connection, so the previous server's address does not
  // stay behind.
  selectedConnectionUri_ = picked ? std::optional<QString>(picked->uriText()) : std::nullopt;
  lastServerId_ = server.clientIdentifier;
  if (resetState) {
    sections_.clear();
    // loadSections falls back on this value when the DVR query fails, so a new selection must not
    // inherit it.
    liveTvAvailable_ = false;
  }
  // Choosing the same server again keeps its ticks, even when resetState has emptied the sections.
  if (otherServer) enabledSectionIds_ = {};
  // From now on a new discovery looks for lastServerId_ instead of taking the first server.
  hasSavedServer_ = true;
  service_->saveLastServerId(server.clientIdentifier);
  // The automatic pick is stored as well, and from then on counts as the saved address. If a plain
  // LAN address is picked today and a secure one appears later, the plain one still wins until a
  // test stores another.
  if (picked) persistSelectedConnection(server, *picked);
}

void PlexPocPage::persistSelectedConnection(const PlexServer& server, const PlexConnection& connection) {
  selectedConnectionUri_ = connection.uriText();
  service_->saveServerConnection(server.clientIdentifier, connection.uriText());
}

// Narrows the server to the chosen connection, so requests made with the copy go to that address.
// If the address is not among the server's connections, the server comes back unchanged.
PlexServer PlexPocPage::serverWithPreferredConnection(const PlexServer& server) const {
  if (!selectedConnectionUri_) return server;
  for (const auto& c : server.connections) {
    if (c.uriText() == *selectedConnectionUri_) {
      plexDebug(QStringLiteral("Using preferred connection ") + c.uriText() + QStringLiteral(" (") +
                connectionSubtitle(c) + QStringLiteral(")"));
      return server.copyWith({c});
    }
  }
  return server;
}

// Times the selected server's connections and keeps the winner. The future completes normally on
// failure too: the outcome is read from testedConnection_ and error_, both cleared at the start so
// that an earlier result is not shown for this run.
Future<Done> PlexPocPage::testServerConnections() {
  if (!service_ || !selectedServer_) return Future<Done>::ready({});
  testingConnection_ = true;
  testedConnection_.reset();
  error_.reset();
  // A copy, so the result is stored under the server that was tested even if the selection changes
  // meanwhile.
  const PlexServer server = *selectedServer_;
  if (server.connections.isEmpty()) {
    error_ = QStringLiteral("No connections available for this server");
    // Lowered before rebuild, since buildTestConnection checks this flag first and would hide the
    // error behind the progress text.
    testingConnection_ = false;
    rebuild();
    return Future<Done>::ready({});
  }
  rebuild();
  plex::Promise<Done> promise;
  service_->findFastestConnection(server.connections)
      .then(
          this,
          [this, server, promise](const std::optional<PlexConnection>& connection) {
            testingConnection_ = false;
            if (!connection) {
              // Here the test itself ran but no address was chosen; the handler further down deals
              // with the call failing as a whole.
              error_ = QStringLiteral("Could not connect to any server address");
            } else {
              testedConnection_ = connection;
              persistSelectedConnection(server, *connection);
              focusName_ = QStringLiteral("next");
            }
            rebuild();
            promise.complete({});
          },
          [this, promise](const FutureError& error) {
            testingConnection_ = false;
            error_ = QStringLiteral("Connection test failed: ") + plex::errorText(error);
            rebuild();
            promise.complete({});
          });
  return promise.future();
}

// Asks for the library sections and then for the DVRs, and publishes one list once both are
// answered. Failures also complete the future normally, so a caller has to look at sections_ to
// learn whether anything came.
Future<Done> PlexPocPage::loadSections() {
  if (!service_ || !selectedServer_) return Future<Done>::ready({});
  loadingSections_ = true;
  sections_.clear();
  rebuild();
  // Both requests use this one copy, and therefore the same connection.
  const PlexServer server = serverWithPreferredConnection(*selectedServer_);
  auto service = service_;
  PlexProviderRegistry* registry = environment_.registry;
  plex::Promise<Done> promise;
  // Each outcome ends here. A path that skipped it would leave the step showing its loading text
  // and the future open.
  auto finish = [this, promise] {
    loadingSections_ = false;
    rebuild();
    promise.complete({});
  };
  service->repository().fetchSections(server).then(
      this,
      [this, server, service, registry, finish](const QList<plex::PlexLibrarySection>& fetched) {
        service->listDvrs(server).then(
            this,
            [this, server, registry, fetched, finish](const QList<plex::PlexDvr>& dvrs) {
              QList<plex::PlexLibrarySection> list;
              const bool liveTv = !dvrs.isEmpty();
              // Live TV is not taken from the fetched sections: a server with at least one DVR
              // gets this row, placed first. With one DVR and the sections "1" and "2", the list
              // holds three rows.
              if (liveTv) list.append({QLatin1String(kPlexLiveTvSectionKey), QStringLiteral("Live TV"),
                                       QStringLiteral("livetv"), std::nullopt, std::nullopt});
              bool movies = false, shows = false;
              for (const auto& s : fetched) {
                // Leaves out a fetched section that has the Live TV key, so the row cannot appear
                // twice.
                if (s.key == QLatin1String(kPlexLiveTvSectionKey)) continue;
                list.append(s);
                movies = movies || s.type == QLatin1String("movie");
                shows = shows || s.type == QLatin1String("show");
              }
              sections_ = list;
              liveTvAvailable_ = liveTv;
              // For a server the registry already knows, its saved choice replaces the ticks.
              // Without an entry the present ticks stay.
              if (auto entry = registry->entryForServerId(server.clientIdentifier)) {
                enabledSectionIds_ = {};
                // Keys are enough for a tick; the values are filled in when saving.
                for (const QString& key : entry->enabledSections.keys()) enabledSectionIds_.set(key, {});
              }
              registry->updateSectionHints(server.clientIdentifier, movies, shows);
              finish();
            },
            [this, fetched, finish](const FutureError& error) {
              plexDebug(QStringLiteral("Failed to query Plex Live TV availability: ") + plex::errorText(error));
              sections_.clear();
              // A failed DVR query does not cost the user the sections. The Live TV row then
              // follows the last known answer, and neither the ticks nor the registry's hints are
              // touched.
              if (liveTvAvailable_) sections_.append({QLatin1String(kPlexLiveTvSectionKey), QStringLiteral("Live TV"),
                                                      QStringLiteral("livetv"), std::nullopt, std::nullopt});
              for (const auto& s : fetched) {
                if (s.key != QLatin1String(kPlexLiveTvSectionKey)) sections_.append(s);
              }
              finish();
            });
      },
      [this, finish](const FutureError& error) {
        // sections_ was emptied at the start, so after this the collections step offers its Reload
        // button.
        showSnack(QStringLiteral("Loading sections failed: ") + plex::errorText(error));
        finish();
      });
  return promise.future();
}

// Loads the sections and then ticks the first movie and the first show section. For Live TV, "1"
// (movie), "2" (movie) and "3" (show), the ticks become "1" and "3".
Future<Done> PlexPocPage::loadSectionsForWizard() {
  QPointer<PlexPocPage> self(this);
  return loadSections().map([self](const Done&) {
    // This also covers a failed load, which completes like a successful one but leaves the list
    // empty.
    if (!self || self->sections_.isEmpty()) return Done{};
    OrderedTextMap defaults;
    for (const QString& type : {QStringLiteral("movie"), QStringLiteral("show")}) {
      for (const auto& s : self->sections_) {
        if (s.type == type) {
          defaults.set(s.key, {});
          break;
        }
      }
    }
    // Defaults replace whatever was ticked, including what loadSections took from the registry. A
    // server with neither movies nor shows keeps its ticks.
    if (!defaults.isEmpty()) self->enabledSectionIds_ = defaults;
    self->rebuild();
    return Done{};
  });
}

// Turns the ticks into registry entries of the form "title|type", such as "Films|movie", and
// closes the page once they are saved.
void PlexPocPage::saveAndClose() {
  if (!selectedServer_) return;
  OrderedTextMap entries;
  for (const QString& key : enabledSectionIds_.keys()) {
    // A ticked key with no section in the current list gets no entry, so the count in the message
    // can be lower than the number of ticks.
    for (const auto& s : sections_) {
      if (s.key == key) {
        entries.set(key, s.title + QStringLiteral("|") + s.type);
        break;
      }
    }
  }
  const int count = entries.size();
  environment_.registry->updateEnabledSections(selectedServer_->clientIdentifier, entries, selectedServer_->toJson())
      .then(
          this,
          [this, count](const Done&) {
            showSnack(QStringLiteral("Saved %1 collection(s) for main navigation").arg(count), toolkit::Millis(2000));
            close();
          },
          [this](const FutureError& error) {
            // The page stays open so the choice is not lost.
            showSnack(QStringLiteral("Saving failed: ") + plex::errorText(error));
          });
}

QWidget* PlexPocPage::buildSelectServer() {
  auto* body = new QWidget();
  auto* v = new QVBoxLayout(body);
  v->addWidget(text(isServerLocked() ? QStringLiteral("Server locked to ") + providerLabel()
                                     : QStringLiteral("Choose a server"),
                    kHeading));
  v->addWidget(button(QStringLiteral("discover"), QStringLiteral("Discover Servers"),
                      [this] { runAction(QStringLiteral("Discovering servers"), [this] { return discoverServers(); },
                                         QStringLiteral("discover")); },
                      !busy_ && token_.has_value()),
               0, Qt::AlignLeft);
  if (servers_.isEmpty()) v->addWidget(text(QStringLiteral("No servers yet. Sign in first.")));
  for (int i = 0; i < servers_.size(); ++i) {
    // The click handler keeps its own copy, because servers_ may be replaced by a new discovery.
    const PlexServer server = servers_[i];
    auto* radio = new QRadioButton(server.name + QStringLiteral("\n") + server.provides);
    radio->setObjectName(QStringLiteral("server%1").arg(i));
    radio->setStyleSheet(QStringLiteral("QRadioButton { ") + kText + QStringLiteral(" } QRadioButton:focus { color: #e5a00d; }"));
    radio->setChecked(selectedServer_ && selectedServer_->clientIdentifier == server.clientIdentifier);
    // With a locked server the others are still listed, but cannot be chosen.
    const bool allowed = !isServerLocked() || server.clientIdentifier == *options_.lockedServerId;
    radio->setEnabled(!busy_ && allowed);
    radio->setAutoExclusive(false);  // the page keeps the choice; Tab reaches every row
    new toolkit::FocusNode(radio, radio->objectName());
    connect(radio, &QRadioButton::clicked, this, [this, server, allowed] {
      // Checked again at the click, since the enabled state dates from when the row was built and
      // an action may have started since.
      if (busy_ || !allowed) return;
      lastServerId_ = server.clientIdentifier;
      setSelectedServer(server, true);
      // With auto-exclusion off, Qt does not clear the other rows and lets a click uncheck the
      // chosen one. Rebuilding sets the marks from selectedServer_ again.
      rebuild();
    });
    v->addWidget(radio);
  }
  v->addStretch(1);
  return body;
}

// Shows one of three states: running, succeeded or failed. Before the first test none applies and
// the step stays blank.
QWidget* PlexPocPage::buildTestConnection() {
  auto* body = new QWidget();
  auto* v = new QVBoxLayout(body);
  if (testingConnection_) {
    v->addWidget(centredText(QStringLiteral("Testing server connections..."), kHeading));
    v->addWidget(centredText(QStringLiteral("This may take a few seconds")));
  } else if (testedConnection_) {
    auto* ok = centredText(QStringLiteral("\u2714 Connection Successful!"),
                           QStringLiteral("color: #4caf50; font-size: 22px; font-weight: bold;"));
    ok->setObjectName(QStringLiteral("connectionOk"));
    v->addWidget(ok);
    v->addWidget(centredText(QStringLiteral("Using: ") + testedConnection_->uriText()));
    v->addWidget(button(QStringLiteral("continue"), QStringLiteral("Continue \u2192"), [this] {
      wizardStep_ = 3;
      rebuild();
    }), 0, Qt::AlignCenter);
  } else if (error_) {
    auto* failed = centredText(QStringLiteral("\u2716 ") + *error_, QStringLiteral("color: #ef5350; font-size: 18px;"));
    failed->setObjectName(QStringLiteral("connectionError"));
    v->addWidget(failed);
    // Runs the whole test again; it clears the old error itself.
    v->addWidget(button(QStringLiteral("retry"), QStringLiteral("Retry"), [this] { testServerConnections(); }), 0,
                 Qt::AlignCenter);
  }
  v->addStretch(1);
  return body;
}

QWidget* PlexPocPage::buildChooseCollections() {
  auto* body = new QWidget();
  auto* v = new QVBoxLayout(body);
  v->addWidget(text(QStringLiteral("Choose which collections to show in the main menu"), kHeading));
  if (selectedHomeUser_) v->addWidget(text(QStringLiteral("Plex home user: ") + selectedHomeUser_->title));
  v->addWidget(text(QStringLiteral("Movies and TV Shows are selected by default")));
  // Must be asked before the empty check: loadSections clears the list first, so the page would
  // otherwise report no collections while they are on their way.
  if (loadingSections_) {
    v->addWidget(centredText(QStringLiteral("Loading\u2026")));
  } else if (sections_.isEmpty()) {
    v->addWidget(text(QStringLiteral("No collections found")));
    // Calls the plain load, not the wizard's, so a reload does not tick the default collections.
    v->addWidget(button(QStringLiteral("reload"), QStringLiteral("Reload"), [this] { loadSections(); }), 0,
                 Qt::AlignLeft);
  } else {
    for (int i = 0; i < sections_.size(); ++i) {
      const plex::PlexLibrarySection section = sections_[i];
      auto* box = new QCheckBox(plexSectionRowText(section.title, section.type));
      box->setObjectName(QStringLiteral("section%1").arg(i));
      box->setStyleSheet(QStringLiteral("QCheckBox { ") + kText + QStringLiteral(" } QCheckBox:focus { color: #e5a00d; }"));
      // Ticks go by section key, while the object name goes by row, so a tick stays with its
      // collection when the rows shift.
      box->setChecked(enabledSectionIds_.contains(section.key));
      new toolkit::FocusNode(box, box->objectName());
      connect(box, &QCheckBox::clicked, this, [this, key = section.key](bool on) {
        if (on) {
          // The title and type are looked up in sections_ by saveAndClose, so the value can stay
          // empty here.
          enabledSectionIds_.set(key, {});
        } else {
          enabledSectionIds_.remove(key);
        }
        rebuild();
      });
      v->addWidget(box);
    }
  }
  v->addStretch(1);
  return body;
}

// A summary drawn from the ticks alone; showing it saves nothing.
QWidget* PlexPocPage::buildSave() {
  auto* body = new QWidget();
  auto* v = new QVBoxLayout(body);
  v->addWidget(centredText(QStringLiteral("\u2714\u2714"), QStringLiteral("color: #4caf50; font-size: 64px;")));
  v->addWidget(centredText(QStringLiteral("Ready to Save!"), kHeading));
  v->addWidget(centredText(QStringLiteral("%1 collection(s) selected").arg(enabledSectionIds_.size())));
  // The step's one action is the navigation row's "Save & Finish": a second
  // button of that name here only made the user wonder which one saves.
  v->addStretch(1);
  return body;
}

}  // namespace app
