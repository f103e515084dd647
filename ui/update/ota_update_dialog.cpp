/*
 * Checks the update site for a newer build and runs the download the user asks for, drawn as one
 * page whose text, button and focus are derived from a few state fields. Handlers change those
 * fields inside setState, and rebuild() turns them into widgets through title() and bodyLines(). A
 * check ends in finish(); a download reports through signals, some bound to the window and some to
 * the page. While currentEvent_ is set the page cannot be left.
 */
#include "update/ota_update_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "services/http_globals.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "zenthra/http_client.h"
#include "window_context/window_context.h"

namespace app {

namespace {

const QString kTag = QStringLiteral("OtaUpdateDialog");
const QString kNoSite = QStringLiteral("No update site is configured.");

QString quoted(const QString& text) { return '"' + text + '"'; }

// A failure of the check: its text, and whether it is one of the page's
// own findings (shown after "Exception: ") or the client's failure.
struct CheckFailure {
  QString text;
  bool own = true;
};

}  // namespace

// The lambdas keep the window's address, so the sources must not be used after the window is gone.
// Channel and fetch headers are read at each call, while the installer's headers are copied once,
// here.
OtaUpdateSources windowOtaUpdateSources(toolkit::WindowContext& context) {
  OtaUpdateSources s;
  s.site = updateSiteFromEnvironment();
  s.buildTime = Globals::buildTime();
  toolkit::WindowContext* window = &context;
  s.updateChannel = [window] { return globals(*window).updateChannel(); };
  s.fetch = [window](const QString& url) {
    std::shared_ptr<zenthra::HttpClient> client = globalHttpClient();
    if (!client) client = std::make_shared<zenthra::HttpClient>();
    return client->get(url, globals(*window).defaultHeaders, false);
  };
  s.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  s.log = [](const QString& text) { logI(text, kTag); };
  // The toast is logged at info level as it is shown.
  s.toastLong = [window](const QString& text) { showToastLong(window, text); };
  s.clearHttpCache = [] {
    // There may be no shared cache, in which case there is nothing to clear.
    if (std::shared_ptr<zenthra::HttpCache> cache = globalHttpCache()) cache->clear();
  };
  s.installer.folder = preferredCacheBasePath() + QStringLiteral("/update");
  s.installer.headers = globals(context).defaultHeaders;
  return s;
}

OtaUpdateDialog::OtaUpdateDialog(toolkit::WindowContext& context, OtaUpdateSources sources, QWidget* parent)
    : toolkit::View(parent), context_(context), sources_(std::move(sources)) {
  setObjectName("OtaUpdateDialog");
  // A plain QWidget subclass paints its style sheet's background only when asked to.
  setAttribute(Qt::WA_StyledBackground);
  setAutoFillBackground(true);
  setStyleSheet("#OtaUpdateDialog { background: rgb(18, 22, 28); }");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 24, 32, 24);
  column->setSpacing(16);
  title_ = new QLabel(this);
  title_->setObjectName("Title");
  title_->setFont(toolkit::textFont(24, QFont::Bold));
  title_->setStyleSheet("color: white;");
  column->addWidget(title_);
  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(8);
  column->addWidget(body_);
  button_ = new QPushButton(this);
  button_->setObjectName("OtaUpdateActionButton");
  button_->setFont(toolkit::textFont(16, QFont::Medium));
  // The unfocused border is as wide as the focused one but transparent, so the button does not
  // change size when focus moves.
  button_->setStyleSheet(
      "QPushButton { color: white; background: rgb(33, 150, 243); padding: 10px 20px; border: 3px solid "
      "transparent; border-radius: 6px; }"
      "QPushButton:focus { border: 3px solid white; }"
      "QPushButton:disabled { background: rgb(90, 90, 90); color: rgb(190, 190, 190); }");
  column->addWidget(button_, 0, Qt::AlignLeft);
  column->addStretch(1);
  connect(button_, &QPushButton::clicked, this, [this] { pressAction(); });

  // Shared by both focus nodes, so Back works whether the page or its button has the focus. True
  // means the key was used up, even when the navigator then refuses the pop.
  auto back = [this](const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isBackKey(event.key)) return false;
    // While the installer runs the route refuses every pop, this one too.
    if (currentEvent_) return false;
    context_.navigator().maybePop();
    return true;
  };
  root_ = new toolkit::FocusNode(this, QString());
  root_->setAutofocus(true);
  root_->setOnKey([back](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    return back(event) ? toolkit::KeyResult::Handled : toolkit::KeyResult::Ignored;
  });
  action_ = new toolkit::FocusNode(button_, "OtaUpdateActionButton");
  action_->setOnKey([this, back](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (back(event)) return toolkit::KeyResult::Handled;
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isSelectKeyEvent(event)) return toolkit::KeyResult::Ignored;
    // A select key on a disabled button is still reported as handled, so it starts nothing here
    // and is not offered on as an ignored key.
    if (button_->isEnabled()) pressAction();
    return toolkit::KeyResult::Handled;
  });
  // Started last, because the rebuild it asks for uses the labels, the button and both focus
  // nodes.
  _checkForUpdate();
}

OtaUpdateDialog::~OtaUpdateDialog() { beginDispose(); }

void OtaUpdateDialog::open(toolkit::WindowContext& context) {
  context.navigator().push(new OtaUpdateDialog(context, windowOtaUpdateSources(context)),
                           toolkit::RouteOptions{toolkit::RouteKind::Page, QStringLiteral("/ota_update")});
}

// Runs at construction and again on each retry. Raising check_ makes the answer to an earlier
// request stale, so only the latest check can change the page.
void OtaUpdateDialog::_checkForUpdate() {
  if (!isMounted()) return;
  const uint64_t check = ++check_;
  setState([this] {
    checking_ = true;
    errorMessage_.reset();
    updateAvailable_ = false;
  });
  // A missing or unreadable own build time is no error: the field stays empty and whatever valid
  // time the site gives is offered.
  localBuildTime_.reset();
  if (!sources_.buildTime.isEmpty()) {
    localBuildTime_ = parseCustomDateTimeString(sources_.buildTime);
    if (!localBuildTime_ && sources_.log) {
      sources_.log("Failed to parse local build time string: " + quoted(sources_.buildTime));
    }
  }
  if (!sources_.site.configured()) {
    // A refused address brings its own error text; an address that was never set has none and gets
    // the general message. Nothing is fetched in either case.
    finish(sources_.site.error.isEmpty() ? kNoSite : sources_.site.error);
    return;
  }
  const QString channel = sources_.updateChannel ? sources_.updateChannel() : QString();
  // The clock goes into the address, so 42 ms gives "?cache_bust=42" and a cache on the way sees a
  // new address each time.
  const QString url = buildTimeFileUrl(sources_.site.base, channel, sources_.nowMs ? sources_.nowMs() : 0);
  QPointer<OtaUpdateDialog> self(this);
  // The order matters: self is null once the page is deleted, so it is tested before anything is
  // read through it.
  auto current = [self, check] { return self && self->isMounted() && self->check_ == check; };
  sources_.fetch(url).then(
      this,
      [self, current](const zenthra::HttpResponse& response) {
        if (!current()) return;
        std::optional<CheckFailure> failure;
        if (response.statusCode < 200 || response.statusCode > 299) {
          failure = CheckFailure{"Failed to load build time: " + QString::number(response.statusCode) + ' ' +
                                 response.error.value_or(QString())};
        } else {
          const QString text = response.body.trimmed();
          // Stored before it is tested, so an unreadable answer also clears the time left by an
          // earlier check.
          self->latestBuildTime_ = parseCustomDateTimeString(text);
          if (!self->latestBuildTime_) {
            if (self->sources_.log) self->sources_.log("Server build time string that failed to parse: " + quoted(text));
            failure = CheckFailure{"Invalid date format from server. Received: " + quoted(text)};
          }
        }
        if (failure) {
          // With the prefix, a missing file reads "Exception: Failed to load build time: 404" and
          // so on; the fetch's own failure below is shown without it.
          const QString message = failure->own ? "Exception: " + failure->text : failure->text;
          if (self->sources_.log) self->sources_.log("Error checking for update: " + message);
          self->finish(message);
          return;
        }
        const QDateTime latest = *self->latestBuildTime_;
        const std::optional<QDateTime>& local = self->localBuildTime_;
        bool available = true;
        QString decision = "Local build time not available or unparseable. Offering update based on server version.";
        if (local) {
          // Strictly later: with a local time of 14:42:20, a server time of 14:42:20 is no update
          // and 14:42:21 is one.
          available = latest > *local;
          decision = (available ? "Update available: Server time " : "No update: Server time ") +
                     updateTimeText(latest) + (available ? " is after Local time " : " is NOT after Local time ") +
                     updateTimeText(*local);
        }
        if (self->sources_.log) self->sources_.log(decision);
        // Set before finish(), whose state change makes the page draw the result.
        self->updateAvailable_ = available;
        self->finish(std::nullopt);
      },
      [self, current](const toolkit::FutureError& error) {
        if (!current()) return;
        const QString message = QString::fromStdString(error.message);
        if (self->sources_.log) self->sources_.log("Error checking for update: " + message);
        self->finish(message);
      });
}

// Ends a check; nullopt means it succeeded. The text is logged first because the state change
// moves it away.
void OtaUpdateDialog::finish(std::optional<QString> error) {
  if (error && sources_.log) sources_.log("Update check failed: " + *error);
  setState([this, &error] {
    errorMessage_ = std::move(error);
    checking_ = false;
  });
}

// An error comes first, so after a failed download the button repeats the check and does not go
// straight to another download.
void OtaUpdateDialog::pressAction() {
  if (errorMessage_) {
    _checkForUpdate();
    return;
  }
  if (updateAvailable_) doApkUpdate();
}

void OtaUpdateDialog::doApkUpdate() {
  // A second press, or a direct call while the first download runs, stops here.
  if (downloadStarted_) return;
  toolkit::WindowContext* window = &context_;
  // Set before any work; from here each way out has to clear it: the return for an unconfigured
  // site below, and the failed and ended handlers.
  globals(context_).isOtaUpdateInProgress.setValue(true);
  setState([this] {
    errorMessage_.reset();
    downloadStarted_ = true;
  });
  if (sources_.clearHttpCache) sources_.clearHttpCache();
  // Copies, because the window's handlers below may run after the page and its sources_ are
  // destroyed.
  const std::function<void(const QString&)> log = sources_.log;
  const std::function<void(const QString&)> toast = sources_.toastLong;
  if (!sources_.site.configured()) {
    globals(context_).isOtaUpdateInProgress.setValue(false);
    const QString text = "Failed to make OTA update. Details: " + kNoSite;
    if (toast) toast(text);
    return;
  }
  const QString channel = sources_.updateChannel ? sources_.updateChannel() : QString();
  // One reading of the clock serves both addresses, so the installer and its digest are asked for
  // with the same time text.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(sources_.nowMs ? sources_.nowMs() : 0);
  // Works on a copy that already has the folder, headers and size cap; only the two addresses are
  // filled in.
  InstallerDownloadRequest request = sources_.installer;
  request.installerUrl = installerUrl(sources_.site.base, channel, now);
  request.digestUrl = installerDigestUrl(sources_.site.base, channel, now);
  if (log) log("Starting the installer download: " + request.installerUrl);

  // The window hears the end and the failure even after the page is gone.
  auto* download = new InstallerDownload(std::move(request), window);
  connect(download, &InstallerDownload::failed, window, [window, toast](const QString& error) {
    globals(*window).isOtaUpdateInProgress.setValue(false);
    if (toast) toast("Failed to make OTA update. Details: " + error);
  });
  // This clears the flag after a success; after a failure it is already false and setting it again
  // changes nothing.
  connect(download, &InstallerDownload::ended, window, [window, log] {
    globals(*window).isOtaUpdateInProgress.setValue(false);
    if (log) log(QStringLiteral("OTA update stream done."));
  });
  // Bound to the page, so Qt drops the connection when the page is deleted. The first event sets
  // currentEvent_, which hides the button and locks the route.
  connect(download, &InstallerDownload::progressed, this, [this](const QString& status, const QString& value) {
    if (!isMounted()) return;
    setState([&] { currentEvent_ = InstallerEvent{status, value}; });
  });
  connect(download, &InstallerDownload::failed, this, [this](const QString& error) { downloadFailed(error); });
  // After a success the last event is kInstallingStatus, and clearing it lets the page be left
  // again. After a failure downloadFailed() has already cleared it, since failed arrives before
  // ended.
  connect(download, &InstallerDownload::ended, this, [this] {
    if (!isMounted() || !currentEvent_ || currentEvent_->status != QLatin1String(kInstallingStatus)) return;
    setState([this] { currentEvent_.reset(); });
  });
  // The object may go only once its thread has finished; until then the window owns it.
  connect(download, &QThread::finished, download, &QObject::deleteLater);
  // Started after every connect, so no event can be missed.
  download->start();
}

void OtaUpdateDialog::downloadFailed(const QString& error) {
  if (!isMounted()) return;
  setState([&] {
    // The error outranks the offer in title() and bodyLines(), so the page shows the failure with
    // a retry button, and clearing the event unlocks the route.
    errorMessage_ = "Update execution error: " + error;
    currentEvent_.reset();
  });
}

// The order is the priority: a running check hides an old error, and an error hides both the event
// and the offer.
QString OtaUpdateDialog::title() const {
  if (checking_) return QStringLiteral("Checking for Updates...");
  if (errorMessage_) return QStringLiteral("Update Check Failed");
  if (currentEvent_) return QStringLiteral("Updating...");
  if (updateAvailable_) return QStringLiteral("Update Available");
  return QStringLiteral("Application Update Check");
}

// Follows the same priority as title(). The first line is the heading, which rebuild() draws
// larger and bold; an error gives exactly two lines.
QStringList OtaUpdateDialog::bodyLines() const {
  QStringList lines;
  if (checking_) return lines;
  if (errorMessage_) return {QStringLiteral("Could not check for updates:"), *errorMessage_};
  if (currentEvent_) {
    return {"Status: " + currentEvent_->status + " (" + currentEvent_->value + "%)",
            QStringLiteral("Please keep this screen open while the update downloads.")};
  }
  const QString& text = sources_.buildTime;
  if (updateAvailable_) {
    lines << QStringLiteral("A new version is available!")
          << (downloadStarted_ ? QStringLiteral("Download started. Waiting for installer...")
                               : QStringLiteral("Ready to download and install."));
    if (latestBuildTime_) lines << "New version build time: " + updateTimeText(*latestBuildTime_);
    if (localBuildTime_) {
      lines << "Your version build time: " + updateTimeText(*localBuildTime_);
    } else {
      // An empty text means the build has no time at all; any other text here failed to parse and
      // is shown as it is.
      lines << (text.isEmpty() ? QStringLiteral("Your current version build time is unknown.")
                               : "Your version build time (unparseable): " + text);
    }
    return lines;
  }
  lines << QStringLiteral("You have the latest version installed.");
  if (localBuildTime_) {
    lines << "Your version: " + updateTimeText(*localBuildTime_);
  } else {
    lines << (text.isEmpty() ? QStringLiteral("Your current version build time is unknown.")
                             : "Your version (unparseable): " + text);
  }
  lines << (latestBuildTime_ ? "Latest version: " + updateTimeText(*latestBuildTime_)
                             : QStringLiteral("Latest version build time could not be determined."));
  return lines;
}

QLabel* OtaUpdateDialog::line(const QString& text, int size, bool bold) {
  auto* label = new QLabel(text, body_);
  label->setWordWrap(true);
  label->setFont(toolkit::textFont(size, bold ? QFont::Bold : QFont::Normal));
  label->setStyleSheet("color: white;");
  return label;
}

void OtaUpdateDialog::rebuild() {
  title_->setText(title());
  // takeAt() gives up the layout item but not its label, which still belongs to body_, so both are
  // deleted or old lines would stay on screen.
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QStringList lines = bodyLines();
  if (checking_) bodyLayout_->addWidget(line(QStringLiteral("…"), 18));
  for (int i = 0; i < lines.size(); ++i) bodyLayout_->addWidget(line(lines[i], i == 0 ? 18 : 15, i == 0));
  // No action while a check or a download is running, nor when the build is up to date.
  const bool hasAction = !checking_ && !currentEvent_ && (errorMessage_ || updateAvailable_);
  // After the installer is handed on, the event is gone but downloadStarted_ stays true: the
  // button is visible again, yet disabled and labelled "Download In Progress".
  const bool waiting = !errorMessage_ && downloadStarted_;
  button_->setVisible(hasAction);
  button_->setEnabled(!waiting);
  button_->setText(errorMessage_ ? QStringLiteral("Retry Check")
                   : waiting     ? QStringLiteral("Download In Progress")
                                 : QStringLiteral("Download and Install Update"));
  action_->setCanRequestFocus(hasAction && !waiting);
  QPointer<OtaUpdateDialog> self(this);
  if (toolkit::Route* route = toolkit::Route::of(this)) {
    // Read when a pop is tried, not now, so the route follows the current event; a page already
    // deleted does not hold it back.
    route->setWillPop([self] { return !self || !self->currentEvent_; });
  }
  // Runs later, so it checks that the page still exists and asks again whether the button can take
  // the focus.
  addPostFrameCallback([self, hasAction] {
    if (!self || !self->isMounted()) return;
    if (hasAction && self->action_->canRequestFocus()) {
      self->action_->requestFocus();
    } else {
      // Without a usable button the page itself takes the focus, so that Back still reaches it.
      self->root_->requestFocus();
    }
  });
}

}  // namespace app
