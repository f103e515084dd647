/*
 * Runs the frame and the sign-in step of a five-step setup wizard. Once the service is up, a
 * stored token leads to loading home users and, if the options allow it, to server discovery;
 * without one the user requests a PIN, and a timer polls until a token arrives or the deadline
 * passes. Handlers change member state and then call rebuild, which replaces the whole content
 * widget with one made from that state. PIN requests, manual polls, discovery and sign-out go
 * through runAction, which marks the page busy and reports failures. A null service_ together with
 * error_ selects the retry frame.
 */
#include "plex/plex_poc_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "overlay/message_bar.h"
#include "plex/plex_debug.h"
#include "utils/clock_text.h"
#include "utils/plex_address.h"
#include "plex/plex_provider_registry.h"
#include "window_context/window_context.h"

namespace app {

using plex::Done;
using plex::Future;
using plex::FutureError;

namespace {
// Indexed by wizardStep_, so the order must match the cases in buildBody and
// canProgressToNextStep, and the count must match the loop in buildProgress.
const char* const kStepLabels[] = {"Sign In", "Select Server", "Test Connection", "Choose Collections", "Save"};

QString withoutScheme(const QString& url) {
  const int mark = url.indexOf(QStringLiteral("://"));
  return mark < 0 ? url : url.mid(mark + 3);
}

// Returns an unparented label; the layout it is added to gives it its parent. An empty style
// leaves the inherited look.
QLabel* label(const QString& text, const QString& style = {}) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

const QString kText = QStringLiteral("color: #e0e0e0; font-size: 16px;");
const QString kHeading = QStringLiteral("color: white; font-size: 20px; font-weight: bold;");
const QString kGreen = QStringLiteral("color: #4caf50; font-size: 18px; font-weight: bold;");
const QString kRed = QStringLiteral("color: #ef5350; font-size: 16px;");
}  // namespace

// The defaults are made at the first call and kept in the window's holder, so later calls return
// copies of the same environment. A harness must therefore fill the holder before the first call.
PlexEnvironment plexEnvironmentOf(toolkit::WindowContext& context) {
  auto& holder = context.service<PlexEnvironmentHolder>();
  if (!holder.environment) holder.environment = PlexEnvironment::processDefaults();
  return *holder.environment;
}

toolkit::Route* openPlexSetupPage(toolkit::WindowContext& context, PlexPocPageOptions options) {
  auto* page = new PlexPocPage(context, plexEnvironmentOf(context), std::move(options));
  toolkit::RouteOptions route;
  route.kind = toolkit::RouteKind::Dialog;
  route.name = QStringLiteral("/plex/setup");
  // A click beside the page must not throw away a half-finished setup; the page is left through
  // close.
  route.barrierDismissible = false;
  // Alpha 191 of 255 is about 0.749, which gives the 75 % scrim.
  route.barrierColor = QColor(0, 0, 0, 191);
  return context.navigator().push(page, route);
}

// clock_ is chosen from the member environment_, because the parameter has been moved from by
// then; environment_ must stay declared before clock_. The layout has to exist before rebuild,
// which adds the content to it, and the loading frame is built before the bootstrap can answer.
PlexPocPage::PlexPocPage(toolkit::WindowContext& context, PlexEnvironment environment, PlexPocPageOptions options)
    : context_(context),
      environment_(std::move(environment)),
      options_(std::move(options)),
      clock_(environment_.clock ? *environment_.clock : context.clock()) {
  setObjectName(QStringLiteral("PlexPocPage"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(24, 16, 24, 16);
  new toolkit::FocusScope(this, QStringLiteral("PlexPocPage"));
  rebuild();
  bootstrapService();
}

// The timer stops before the service is disposed, so no further poll starts on a disposed service.
// service_ is null when the bootstrap failed or has not answered yet.
PlexPocPage::~PlexPocPage() {
  stopAutoPollLoop();
  if (service_) service_->dispose();
}

// Paints an opaque background over the whole page, so that the scrim does not show through behind
// the labels.
void PlexPocPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x12, 0x12, 0x12));
}

// ---- start-up ---------------------------------------------------------------

void PlexPocPage::bootstrapService() {
  // The registry is initialized before the service is requested. Both handlers below clear
  // initializing_ before they rebuild, since that flag alone keeps the loading frame up.
  environment_.registry->ensureInitialized();
  PlexService::bootstrap(environment_, clock_, PlexServiceOptions::standard())
      .then(
          this,
          [this](const std::shared_ptr<PlexService>& service) {
            service_ = service;
            initializing_ = false;
            error_.reset();
            lastServerId_ = service_->getLastServerId();
            // An absent ID and an empty one both count as no saved server.
            hasSavedServer_ = lastServerId_ && !lastServerId_->isEmpty();
            // Shows the wizard at once; the stored token is read afterwards and fills in the
            // signed-in parts with a rebuild of its own.
            rebuild();
            loadExistingToken();
          },
          [this](const FutureError& error) {
            error_ = QStringLiteral("Failed to initialize Plex: ") + plex::errorText(error);
            initializing_ = false;
            service_.reset();
            rebuild();
          });
}

// Needs service_ set. A missing or empty token is no error: the page simply stays on the PIN step.
// Home users are loaded before discovery because that may replace token_ with the token of another
// user.
void PlexPocPage::loadExistingToken() {
  service_->readToken().then(
      this,
      [this](const std::optional<QString>& token) {
        if (!token || token->isEmpty()) return;
        token_ = plex::PlexToken{*token};
        rebuild();
        loadHomeUsers().then(this, [this](const Done&) { maybeAutoDiscoverServers(); });
      },
      [this](const FutureError& error) {
        error_ = QStringLiteral("Failed to initialize Plex: ") + plex::errorText(error);
        // rebuild shows the error and its Retry button only while service_ is null, so a failed
        // token read drops the service as well.
        service_.reset();
        rebuild();
      });
}

// Starts discovery without a click, at most once until chooseHomeUser clears the flag. It needs a
// sign-in and either a locked server or a startMode above 0; with startMode 0 and no locked ID it
// returns and leaves the flag unset.
void PlexPocPage::maybeAutoDiscoverServers() {
  if (autoDiscoveryStarted_ || !isSignedIn()) return;
  if (!isServerLocked() && options_.startMode <= 0) return;
  autoDiscoveryStarted_ = true;
  runAction(QStringLiteral("Discovering servers"), [this] { return discoverServers(); }, QStringLiteral("discover"));
}

// ---- sign-in ----------------------------------------------------------------

QString PlexPocPage::linkPage() const {
  // The address that came with the PIN wins over the general link page, which also serves before a
  // PIN exists.
  if (pin_ && !pin_->verificationUrl.isEmpty()) return pin_->verificationUrl;
  return plex::accountLinkPage();
}

// Asks for a new PIN and starts polling for it. The handler passed to map has no receiver object,
// unlike those given to then, so it checks a QPointer before it touches the page.
Future<Done> PlexPocPage::requestPin() {
  if (!service_) return Future<Done>::ready({});
  QPointer<PlexPocPage> self(this);
  return service_->repository().beginPinFlow().map([self](const plex::PlexPin& pin) {
    if (self) {
      self->pin_ = pin;
      // Expiry on the page's clock, so that the time a person waits (and a
      // test's clock) decides when polling stops.
      self->pinDeadline_ =
          self->clock_.now() + toolkit::Millis(QDateTime::currentDateTimeUtc().msecsTo(pin.expiresAt));
      // A new PIN begins a new sign-in: the old token goes, and Next stays disabled until a poll
      // brings another. The polling loop starts last because its first poll reads pin_ and
      // pinDeadline_ immediately.
      self->token_.reset();
      self->startAutoPollLoop();
    }
    return Done{};
  });
}

// Stops an earlier loop first, so a second PIN does not leave two timers running. The first poll
// goes out at once and the next ones after 3 s, 6 s and so on.
void PlexPocPage::startAutoPollLoop() {
  stopAutoPollLoop();
  autoPollRunning_ = true;
  autoPollTimer_ = clock_.startPeriodic(toolkit::Millis(3000), [this] { pollForToken(true); });
  pollForToken(true);
}

void PlexPocPage::stopAutoPollLoop() {
  autoPollTimer_.cancel();
  autoPollRunning_ = false;
}

// Asks once whether the PIN has been confirmed. The automatic flag decides two things: whether the
// deadline applies, and whether an error is merely logged or fails the future so that runAction
// can show it.
Future<Done> PlexPocPage::pollForToken(bool automatic) {
  if (!service_ || !pin_) return Future<Done>::ready({});
  // With the clock at 10,000 ms and 900,000 ms left when the PIN came, the deadline is 910,000; a
  // poll at exactly that time still runs, a later one ends the loop. pin_ is kept, so the code
  // stays visible and a manual poll is still possible.
  if (automatic && clock_.now() > pinDeadline_) {
    stopAutoPollLoop();
    rebuild();
    return Future<Done>::ready({});
  }
  plex::Promise<Done> promise;
  service_->repository().pollForToken(pin_->id).then(
      this,
      [this, promise](const std::optional<plex::PlexToken>& token) {
        // No token yet is a normal answer: the future completes and a running loop asks again at
        // its next tick.
        if (!token) return promise.complete({});
        onTokenArrived(*token).then(this, [promise](const Done&) { promise.complete({}); },
                                    [promise](const FutureError& e) { promise.fail(e); });
      },
      [this, automatic, promise](const FutureError& error) {
        if (automatic) {
          plexDebug(QStringLiteral("Auto poll failed: ") + plex::errorText(error));
          // Completing here leaves the timer running, so one failed request does not end the
          // automatic sign-in.
          promise.complete({});
        } else {
          promise.fail(error);
        }
      });
  return promise.future();
}

// Shared by automatic and manual polls. It ends the polling, moves from step 0 to step 1 and loads
// the home users before discovery, since that may change the token. A token that arrives on a
// later step does not move the wizard.
Future<Done> PlexPocPage::onTokenArrived(const plex::PlexToken& token) {
  stopAutoPollLoop();
  token_ = token;
  if (wizardStep_ == 0) wizardStep_ = 1;
  focusName_ = QStringLiteral("discover");
  rebuild();
  return plex::chain(loadHomeUsers(), [self = QPointer<PlexPocPage>(this)](const Done&) {
    if (!self) return Future<Done>::ready({});
    // The returned future does not wait for discovery: it completes as soon as runAction has
    // started it. Discovery reports its own failure.
    plex::Promise<Done> done;
    self->runAction(QStringLiteral("Discovering servers"), [self] { return self->discoverServers(); },
                    QStringLiteral("discover"));
    done.complete({});
    return done.future();
  });
}

void PlexPocPage::copyUserCode() {
  const QString code = pin_ ? pin_->userCode() : QString();
  if (code.isEmpty()) return showSnack(QStringLiteral("No PIN available yet"));
  QApplication::clipboard()->setText(code);
  showSnack(QStringLiteral("PIN copied to clipboard"));
}

void PlexPocPage::openVerificationUrl() {
  const QString address = linkPage();
  const QUrl url(address, QUrl::StrictMode);
  // QUrl accepts text without a scheme as a valid relative address, even in strict mode, so the
  // scheme is checked separately before the desktop is asked to open it.
  if (!url.isValid() || url.scheme().isEmpty()) return showSnack(QStringLiteral("Unable to open ") + address);
  if (!QDesktopServices::openUrl(url)) showSnack(QStringLiteral("Could not open ") + url.host());
}

// Loads the account's home users and makes token_ agree with the selected one. Errors are logged
// or passed over and the future still completes, so that discovery, which waits for it, can go on.
Future<Done> PlexPocPage::loadHomeUsers() {
  if (!service_ || !isSignedIn()) return Future<Done>::ready({});
  plex::Promise<Done> promise;
  service_->listHomeUsers().then(
      this,
      [this, promise](const QList<plex::PlexHomeUser>& users) {
        if (users.isEmpty()) {
          homeUsers_.clear();
          selectedHomeUser_.reset();
          rebuild();
          return promise.complete({});
        }
        // The user whose token is already in use is kept; the first is the fallback. With token B
        // and users A, B, C, B is selected and nothing is applied; with a token that matches none,
        // A is selected and applied.
        plex::PlexHomeUser chosen = users.first();
        for (const auto& u : users) {
          if (token_ && u.authToken == token_->token) {
            chosen = u;
            break;
          }
        }
        homeUsers_ = users;
        selectedHomeUser_ = chosen;
        if (token_ && chosen.authToken != token_->token) {
          service_->applyHomeUser(chosen).then(
              this,
              [this, chosen, promise](const Done&) {
                // token_ changes after the service has accepted the user, so the page does not run
                // ahead of the service.
                token_ = plex::PlexToken{chosen.authToken};
                rebuild();
                promise.complete({});
              },
              [promise](const FutureError&) { promise.complete({}); });
          return;
        }
        rebuild();
        promise.complete({});
      },
      [promise](const FutureError& error) {
        plexDebug(QStringLiteral("Failed to load Plex home users: ") + plex::errorText(error));
        promise.complete({});
      });
  return promise.future();
}

// Shows the new choice at once, then applies it and changes token_ when that succeeds. Servers are
// discovered again because the earlier list was fetched under another user's token.
void PlexPocPage::chooseHomeUser(const plex::PlexHomeUser& user) {
  if (!service_) return;
  selectedHomeUser_ = user;
  rebuild();
  service_->applyHomeUser(user).then(this, [this, user](const Done&) {
    token_ = plex::PlexToken{user.authToken};
    autoDiscoveryStarted_ = false;
    runAction(QStringLiteral("Discovering servers"), [this] { return discoverServers(); }, QStringLiteral("discover"));
  });
}

// Runs one step after the other: account sign-out, clearing the saved server ID, clearing the
// saved section ID, clearing the registry. The steps capture the service and the registry instead
// of the page; page state is reset at the end, behind a QPointer check. The rebuild is left to
// runAction.
Future<Done> PlexPocPage::signOut() {
  if (!service_) return Future<Done>::ready({});
  auto service = service_;
  PlexProviderRegistry* registry = environment_.registry;
  QPointer<PlexPocPage> self(this);
  Future<Done> steps = plex::chain(service->repository().signOut(), [service, registry](const Done&) {
    return plex::chain(service->saveLastServerId(std::nullopt), [service, registry](const Done&) {
      return plex::chain(service->saveLastSectionId(), [registry](const Done&) { return registry->clear(); });
    });
  });
  return steps.map([self](const Done&) {
    if (self) {
      self->pin_.reset();
      self->token_.reset();
      self->servers_.clear();
      self->sections_.clear();
      self->selectedServer_.reset();
      self->selectedConnectionUri_.reset();
      self->enabledSectionIds_ = {};
      self->testedConnection_.reset();
      self->homeUsers_.clear();
      self->selectedHomeUser_.reset();
      self->loadingSections_ = false;
      self->wizardStep_ = 0;
    }
    return Done{};
  });
}

// Rebuilds with busy_ set before the action starts, so buttons that depend on it are disabled
// meanwhile. Either outcome clears busy_ before the next rebuild, which would otherwise leave them
// disabled. The label serves the failure message alone, as in "Requesting PIN failed: ...", and
// focusName says where the focus should go afterwards.
void PlexPocPage::runAction(const QString& actionLabel, Action action, const QString& focusName) {
  busy_ = true;
  rebuild();
  action().then(
      this,
      [this, focusName](const Done&) {
        busy_ = false;
        focusName_ = focusName;
        rebuild();
      },
      [this, actionLabel, focusName](const FutureError& error) {
        busy_ = false;
        showSnack(actionLabel + QStringLiteral(" failed: ") + plex::errorText(error));
        focusName_ = focusName;
        rebuild();
      });
}

void PlexPocPage::showSnack(const QString& text, toolkit::Millis duration) {
  context_.messageBar().showMessage(text, duration);
}

// ---- frame ------------------------------------------------------------------

bool PlexPocPage::canProgressToNextStep() const {
  // One condition for each step: signed in, server selected, connection tested, at least one
  // collection ticked. It sets the Next button's state and is checked again in goToNextStep.
  switch (wizardStep_) {
    case 0: return isSignedIn();
    case 1: return selectedServer_.has_value();
    case 2: return testedConnection_.has_value();
    case 3: return !enabledSectionIds_.isEmpty();
    default: return canSave();
  }
}

// Checks the server and the collections but not the tested connection, which step 2 already
// requires before Next works.
bool PlexPocPage::canSave() const { return selectedServer_.has_value() && !enabledSectionIds_.isEmpty(); }

void PlexPocPage::goToNextStep() {
  if (!canProgressToNextStep() || wizardStep_ >= 4) return;
  // The step being left decides which work follows, so it is kept before the increment. Leaving
  // step 1 starts the connection test and leaving step 2 loads the sections, both after the new
  // step's view exists.
  const int from = wizardStep_;
  wizardStep_ += 1;
  focusName_ = QStringLiteral("next");
  rebuild();
  if (from == 1) testServerConnections();
  if (from == 2) loadSectionsForWizard();
}

// Keeps what was chosen on the later steps. Going forward again from step 1 or 2 repeats the test
// or the loading.
void PlexPocPage::goBack() {
  if (wizardStep_ == 0) return;
  wizardStep_ -= 1;
  focusName_ = QStringLiteral("back");
  rebuild();
}

// Does nothing when the page is not hosted in a route or its route has no navigator.
void PlexPocPage::close() {
  if (auto* route = toolkit::Route::of(this)) {
    if (route->navigator()) route->navigator()->removeRoute(route);
  }
}

// The object name is also the focus key: rebuild looks up the replacement control by it, so a name
// must be unique within one content widget and stay the same across rebuilds.
QPushButton* PlexPocPage::button(const QString& name, const QString& text, std::function<void()> onClick,
                                 bool enabled) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setEnabled(enabled);
  b->setMinimumHeight(40);
  b->setStyleSheet(QStringLiteral(
      "QPushButton { color: white; background: #333; border: 2px solid #555; border-radius: 6px; padding: 6px 14px;"
      " font-size: 16px; } QPushButton:focus { border-color: #e5a00d; background: #4a3b10; }"
      " QPushButton:disabled { color: #777; }"));
  auto* node = new toolkit::FocusNode(b, name);
  node->setAutofocus(name == focusName_);
  QObject::connect(b, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
  return b;
}

// Builds the whole view anew from the member state and restores the focus by name. Call it after
// the state has changed, since nothing updates the existing widgets in place.
void PlexPocPage::rebuild() {
  // Remembers where the user is before the old view goes. A focused, named control of the current
  // content replaces focusName_, even one a caller has just set; the close button, a fallback
  // control and anything outside the current content do not.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused) &&
                                                      !focused->objectName().isEmpty()) {
    auto* node = toolkit::FocusNode::nearest(focused);
    if (content_ && content_->isAncestorOf(focused) && node && !node->skipTraversal() &&
        focused != fallbackFocus_) {
      focusName_ = focused->objectName();
    }
  }
  if (content_) {
    // Deletion is deferred because rebuild often runs inside a click handler of the old content.
    // chooseHomeUser, for one, still reads the user held by the radio button's handler after its
    // rebuild. Hiding takes the old view off the screen in the meantime.
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);

  // App bar.
  auto* bar = new QHBoxLayout();
  // Without a usable service the page shows just a title and a message, under the general title
  // instead of the provider's label.
  const bool frameOnly = initializing_ || (error_ && !service_);
  auto* title = label(frameOnly ? QStringLiteral("Plex Setup") : providerLabel(), kHeading);
  title->setObjectName(QStringLiteral("title"));
  bar->addWidget(title, 1);
  if (busy_ || testingConnection_) bar->addWidget(label(QStringLiteral("\u23F3"), kText));
  auto* closeButton = button(QStringLiteral("close"), QStringLiteral("\u2715"), [this] { close(); });
  closeButton->setToolTip(QStringLiteral("Close"));
  // By pointer only: keyboard traversal passes over it.
  closeButton->findChild<toolkit::FocusNode*>()->setSkipTraversal(true);
  closeButton->findChild<toolkit::FocusNode*>()->setCanRequestFocus(false);
  // Keeps Qt's own focus handling away too, so a click on the close button does not take the focus
  // from the wizard.
  closeButton->setFocusPolicy(Qt::NoFocus);
  bar->addWidget(closeButton);
  column->addLayout(bar);

  if (initializing_) {
    column->addWidget(label(QStringLiteral("Loading\u2026"), kText), 1, Qt::AlignCenter);
  } else if (error_ && !service_) {
    column->addWidget(label(*error_, kRed), 0, Qt::AlignCenter);
    column->addWidget(button(QStringLiteral("retry"), QStringLiteral("Retry"), [this] {
      // initializing_ is tested before error_, so setting it brings back the loading frame
      // although the old error is still stored; a successful bootstrap clears that error.
      initializing_ = true;
      rebuild();
      bootstrapService();
    }), 0, Qt::AlignCenter);
    column->addStretch(1);
    focusName_ = QStringLiteral("retry");
  } else {
    column->addWidget(buildProgress());
    column->addWidget(buildBody(), 1);
    column->addWidget(buildNavigation());
  }
  layout_->addWidget(content_);
  content_->show();

  // The focus returns to the control of the same name, else the first one
  // that goes forward: "Back" only when nothing else can take it.
  QWidget* target = content_->findChild<QWidget*>(focusName_);
  fallbackFocus_ = nullptr;
  if (!target || !target->isEnabled()) {
    target = nullptr;
    QWidget* back = nullptr;
    for (auto* node : content_->findChildren<toolkit::FocusNode*>()) {
      if (node->skipTraversal() || !node->canRequestFocus() || !node->widget()->isEnabled()) continue;
      // Back comes before Next in the navigation row, so it is set aside and the search goes on.
      if (node->widget()->objectName() == QLatin1String("back")) {
        if (!back) back = node->widget();
        continue;
      }
      target = node->widget();
      break;
    }
    if (!target) target = back;
    // If Next is wanted on step 2 but disabled and Back is the only control that can take the
    // focus, Back is recorded here and focusName_ stays "next". Once a connection has been tested,
    // the following rebuild gives the focus to Next.
    fallbackFocus_ = target;
  }
  if (target && isVisible()) target->setFocus(Qt::OtherFocusReason);
}

// On step 2 the row reads: check mark for the first two labels, a bold 3, then grey 4 and 5. The
// dashes after the first two steps are green, and no dash follows the last step.
QWidget* PlexPocPage::buildProgress() {
  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("progress"));
  auto* h = new QHBoxLayout(row);
  for (int i = 0; i < 5; ++i) {
    QString style;
    QString mark;
    if (i < wizardStep_) {
      style = QStringLiteral("color: #4caf50; font-size: 15px;");
      mark = QStringLiteral("\u2714");
    } else if (i == wizardStep_) {
      style = QStringLiteral("color: white; font-size: 15px; font-weight: bold;");
      mark = QString::number(i + 1);
    } else {
      style = QStringLiteral("color: #888; font-size: 15px;");
      mark = QString::number(i + 1);
    }
    auto* step = label(QStringLiteral("(%1) %2").arg(mark, QLatin1String(kStepLabels[i])), style);
    step->setObjectName(QStringLiteral("step%1").arg(i));
    h->addWidget(step);
    if (i < 4) h->addWidget(label(QStringLiteral("\u2014"), i < wizardStep_ ? kGreen : kText));
  }
  return row;
}

QWidget* PlexPocPage::buildNavigation() {
  auto* row = new QWidget();
  auto* h = new QHBoxLayout(row);
  if (wizardStep_ >= 1) {
    // Going back is blocked while an action or a connection test runs, so the step does not change
    // beneath it.
    h->addWidget(button(QStringLiteral("back"), QStringLiteral("\u2190 Back"), [this] { goBack(); },
                        !busy_ && !testingConnection_));
  }
  h->addStretch(1);
  if (wizardStep_ <= 3) {
    h->addWidget(button(QStringLiteral("next"), wizardStep_ == 3 ? QStringLiteral("Continue \u2192")
                                                                 : QStringLiteral("Next \u2192"),
                        [this] { goToNextStep(); }, canProgressToNextStep()));
  } else {
    // The doubled ampersand shows as a single one; Qt would read a lone one as a shortcut marker.
    QPushButton* save = button(QStringLiteral("saveFinish"), QStringLiteral("\u2714 Save && Finish"),
                               [this] { saveAndClose(); }, canSave());
    // Green at rest; focused it looks like every focused button of the page.
    save->setStyleSheet(save->styleSheet() + QStringLiteral(" QPushButton:enabled:!focus { background: #2e7d32; }"));
    h->addWidget(save);
  }
  return row;
}

// Builds the view for the current step. Each builder returns an unparented widget that rebuild
// places in its column.
QWidget* PlexPocPage::buildBody() {
  switch (wizardStep_) {
    case 0: return buildSignIn();
    case 1: return buildSelectServer();
    case 2: return buildTestConnection();
    case 3: return buildChooseCollections();
    default: return buildSave();
  }
}

QWidget* PlexPocPage::buildSignIn() {
  auto* body = new QWidget();
  auto* v = new QVBoxLayout(body);
  // The band depends on the token, not on the home users, which load later or may be absent; the
  // name is added once a user is selected.
  if (token_) {
    const QString text = selectedHomeUser_
                             ? QStringLiteral("Plex account linked as ") + selectedHomeUser_->title +
                                   QStringLiteral(". Ready to browse your servers.")
                             : QStringLiteral("Plex account linked. Ready to browse your servers.");
    auto* band = label(QStringLiteral("\u2714 ") + text, kGreen);
    band->setObjectName(QStringLiteral("linkedBand"));
    v->addWidget(band);
  }
  v->addWidget(label(QStringLiteral("Sign in with Plex PIN"), kHeading));
  v->addWidget(label(QStringLiteral("Generate a PIN, go to ") + linkPage() +
                         QStringLiteral(", enter the code, and then poll for the token."),
                     kText));
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(button(QStringLiteral("generatePin"), QStringLiteral("Generate PIN"),
                            [this] { runAction(QStringLiteral("Requesting PIN"), [this] { return requestPin(); },
                                               QStringLiteral("generatePin")); },
                            !busy_));
  // Needs a PIN to ask about. A manual poll passes false, so its error reaches the user as a
  // message.
  buttons->addWidget(button(QStringLiteral("pollToken"), QStringLiteral("Poll for Token"),
                            [this] { runAction(QStringLiteral("Polling for token"), [this] { return pollForToken(false); },
                                               QStringLiteral("pollToken")); },
                            !busy_ && pin_.has_value()));
  buttons->addStretch(1);
  v->addLayout(buttons);
  if (pin_) {
    v->addWidget(label(QStringLiteral("Go to ") + withoutScheme(linkPage()) + QStringLiteral(" and enter this code:"),
                       kText));
    auto* code = label(pin_->userCode(), QStringLiteral("color: white; font-size: 40px; font-weight: bold; "
                                                        "letter-spacing: 8px;"));
    code->setObjectName(QStringLiteral("userCode"));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(code);
    auto* links = new QHBoxLayout();
    links->addWidget(button(QStringLiteral("openLink"), QStringLiteral("Open ") + withoutScheme(linkPage()),
                            [this] { openVerificationUrl(); }));
    links->addWidget(button(QStringLiteral("copyPin"), QStringLiteral("Copy PIN"), [this] { copyUserCode(); }));
    links->addStretch(1);
    v->addLayout(links);
    auto* valid = label(QStringLiteral("Valid until ") + clockStampToTheMillisecond(pin_->expiresAt), kText);
    valid->setObjectName(QStringLiteral("validUntil"));
    v->addWidget(valid);
    if (!pin_->codes.empty()) {
      QStringList chips;
      for (const auto& [name, value] : pin_->codes) chips << name + QStringLiteral(": ") + value;
      v->addWidget(label(QStringLiteral("Debug candidates"), QStringLiteral("color: #aaa; font-weight: bold;")));
      v->addWidget(label(chips.join(QStringLiteral("   ")), QStringLiteral("color: #aaa; font-size: 12px;")));
    }
  }
  if (token_) {
    // The keyring keeps it encrypted; without one it sits in a file only this
    // user can read, and the page says so.
    auto* secure = dynamic_cast<plex::SecurePlexTokenStore*>(environment_.tokenStore.get());
    // The cast gives null for any other kind of store, so "stored securely" appears only when the
    // store itself reports the keyring.
    const bool keyring = secure && secure->storage() == plex::SecurePlexTokenStore::Storage::keyring;
    auto* stored = label(keyring ? QStringLiteral("Token stored securely")
                                 : QStringLiteral("Token stored in a private file"),
                         kText);
    stored->setObjectName(QStringLiteral("tokenStorage"));
    v->addWidget(stored);
  }
  // With a single home user there is nothing to choose, so the list appears from two users on.
  if (isSignedIn() && homeUsers_.size() >= 2) {
    v->addWidget(label(QStringLiteral("Plex Home user"), kHeading));
    v->addWidget(label(QStringLiteral("Choose which Plex Home user this app should use when browsing servers and "
                                      "collections."),
                       kText));
    for (int i = 0; i < homeUsers_.size(); ++i) {
      // A copy, because the click handler captures it and homeUsers_ may be replaced before the
      // click.
      const plex::PlexHomeUser user = homeUsers_[i];
      QString text = user.title;
      if (user.isRestricted()) text += QStringLiteral("\nRestricted user");
      auto* radio = new QRadioButton(text);
      radio->setObjectName(QStringLiteral("homeUser%1").arg(i));
      radio->setStyleSheet(QStringLiteral("QRadioButton { ") + kText + QStringLiteral(" } QRadioButton:focus { color: #e5a00d; }"));
      radio->setChecked(selectedHomeUser_ && selectedHomeUser_->id == user.id);
      radio->setAutoExclusive(false);  // the page keeps the choice; Tab reaches every row
    new toolkit::FocusNode(radio, radio->objectName());
      connect(radio, &QRadioButton::clicked, this, [this, user] { chooseHomeUser(user); });
      v->addWidget(radio);
    }
  }
  if (isSignedIn()) {
    // The focus is sent to "generatePin" afterwards because this button is no longer built once
    // the token is gone.
    auto* out = button(QStringLiteral("signOut"), QStringLiteral("\u21A9 Sign out"),
                       [this] { runAction(QStringLiteral("Signing out"), [this] { return signOut(); },
                                          QStringLiteral("generatePin")); },
                       !busy_);
    v->addWidget(out, 0, Qt::AlignLeft);
  }
  v->addStretch(1);
  return body;
}

}  // namespace app
