#pragma once
// The Plex setup page: a five-step wizard that signs in by PIN, picks one of
// the account's servers, tests its connections, ticks the collections the
// main navigation shows and saves them into the provider registry.
//
// The page owns its PlexService (made at start, disposed with the page) and
// its poll timer; every asynchronous handler is dropped once the page is
// gone. It rebuilds its views after each change and keeps the focus on the
// control of the same name. Reached by `openPlexSetupPage` (the linked
// servers' "Add New Server", `showPlexPreviewDialog` with nothing linked,
// the browse screen for a linked provider). GUI-thread only.
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "clock/clock.h"
#include "plex/ordered_text_map.h"
#include "plex/plex_service.h"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace toolkit {
class WindowContext;
class Route;
}  // namespace toolkit

namespace app {

struct PlexPocPageOptions {
  int startMode = 0;
  std::optional<QString> lockedServerId;
  std::optional<QString> providerLabel;
  std::optional<QString> sectionType;
};

class PlexPocPage : public QWidget {
  Q_OBJECT
 public:
  PlexPocPage(toolkit::WindowContext& context, PlexEnvironment environment, PlexPocPageOptions options);
  ~PlexPocPage() override;
  QSize sizeHint() const override { return QSize(100000, 100000); }

  // State for harnesses and the shell's tests.
  int wizardStep() const { return wizardStep_; }
  bool isBusy() const { return busy_; }
  bool isInitializing() const { return initializing_; }
  const std::optional<plex::PlexPin>& pin() const { return pin_; }
  bool isSignedIn() const { return token_ && token_->isNotEmpty(); }
  const QList<plex::PlexServer>& servers() const { return servers_; }
  const std::optional<plex::PlexServer>& selectedServer() const { return selectedServer_; }
  const std::optional<plex::PlexConnection>& testedConnection() const { return testedConnection_; }
  const QList<plex::PlexLibrarySection>& sections() const { return sections_; }
  const OrderedTextMap& enabledSectionIds() const { return enabledSectionIds_; }
  bool isLoadingSections() const { return loadingSections_; }
  bool isTestingConnection() const { return testingConnection_; }
  const std::optional<QString>& error() const { return error_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  using Action = std::function<plex::Future<plex::Done>()>;

  // Start-up and sign-in.
  void bootstrapService();
  void loadExistingToken();
  void maybeAutoDiscoverServers();
  plex::Future<plex::Done> requestPin();
  void startAutoPollLoop();
  void stopAutoPollLoop();
  plex::Future<plex::Done> pollForToken(bool automatic);
  plex::Future<plex::Done> onTokenArrived(const plex::PlexToken& token);
  void copyUserCode();
  void openVerificationUrl();
  plex::Future<plex::Done> loadHomeUsers();
  void chooseHomeUser(const plex::PlexHomeUser& user);
  plex::Future<plex::Done> signOut();
  void runAction(const QString& label, Action action, const QString& focusName);
  void showSnack(const QString& text, toolkit::Millis duration = toolkit::Millis(4000));
  QString linkPage() const;

  // Servers, connections, collections, save.
  plex::Future<plex::Done> discoverServers();
  void setSelectedServer(const plex::PlexServer& server, bool resetState);
  std::optional<plex::PlexConnection> pickConnectionForServer(const plex::PlexServer& server) const;
  void persistSelectedConnection(const plex::PlexServer& server, const plex::PlexConnection& connection);
  plex::PlexServer serverWithPreferredConnection(const plex::PlexServer& server) const;
  plex::Future<plex::Done> testServerConnections();
  plex::Future<plex::Done> loadSections();
  plex::Future<plex::Done> loadSectionsForWizard();
  void saveAndClose();
  bool isServerLocked() const { return options_.lockedServerId && !options_.lockedServerId->isEmpty(); }
  QString providerLabel() const { return options_.providerLabel.value_or(QStringLiteral("Plex Setup")); }

  // Frame.
  bool canProgressToNextStep() const;
  bool canSave() const;
  void goToNextStep();
  void goBack();
  void close();
  void rebuild();
  QWidget* buildBody();
  QWidget* buildSignIn();
  QWidget* buildSelectServer();
  QWidget* buildTestConnection();
  QWidget* buildChooseCollections();
  QWidget* buildSave();
  QWidget* buildProgress();
  QWidget* buildNavigation();
  QPushButton* button(const QString& name, const QString& text, std::function<void()> onClick, bool enabled = true);

  toolkit::WindowContext& context_;
  PlexEnvironment environment_;
  PlexPocPageOptions options_;
  toolkit::Clock& clock_;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> content_;
  QString focusName_ = QStringLiteral("generatePin");
  // A control holding the focus only because the named one could not take
  // it (a step still loading, its forward action not yet enabled): a later
  // rebuild gives the focus to the named control again, not to this one.
  QPointer<QWidget> fallbackFocus_;

  std::shared_ptr<PlexService> service_;
  bool initializing_ = true;
  bool busy_ = false;
  std::optional<QString> error_;
  std::optional<plex::PlexPin> pin_;
  toolkit::Millis pinDeadline_{0};  // on clock_: the PIN's expiry as time left when it came
  std::optional<plex::PlexToken> token_;
  QList<plex::PlexHomeUser> homeUsers_;
  std::optional<plex::PlexHomeUser> selectedHomeUser_;
  toolkit::Timer autoPollTimer_;
  bool autoPollRunning_ = false;
  bool autoDiscoveryStarted_ = false;
  int wizardStep_ = 0;
  std::optional<QString> lastServerId_;
  bool hasSavedServer_ = false;

  QList<plex::PlexServer> servers_;
  std::optional<plex::PlexServer> selectedServer_;
  std::optional<QString> selectedConnectionUri_;
  bool testingConnection_ = false;
  std::optional<plex::PlexConnection> testedConnection_;
  QList<plex::PlexLibrarySection> sections_;
  bool loadingSections_ = false;
  bool liveTvAvailable_ = false;
  OrderedTextMap enabledSectionIds_;  // keys only; values unused
};

// The connection to try first: the saved URI when one of the server's
// connections has it, else local and secure, local, direct and secure,
// direct, relay and secure, relay, then the first.
std::optional<plex::PlexConnection> pickPlexConnection(const std::optional<QString>& savedUri,
                                                      const plex::PlexServer& server);

// The environment of the window that holds `context`'s root: the one a
// harness put in its PlexEnvironmentHolder, else the process's defaults.
PlexEnvironment plexEnvironmentOf(toolkit::WindowContext& context);

// Pushes the setup page as a full-screen dialog over a 75 % black scrim;
// the future completes when it has closed.
toolkit::Route* openPlexSetupPage(toolkit::WindowContext& context, PlexPocPageOptions options = {});

}  // namespace app
