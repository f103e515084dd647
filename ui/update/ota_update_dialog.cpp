#include "update/ota_update_dialog.h"

#include <QDesktopServices>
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
#include "utils/logger.h"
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
  s.openSite = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  s.log = [](const QString& text) { logI(text, kTag); };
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
  button_->setStyleSheet(
      "QPushButton { color: white; background: rgb(33, 150, 243); padding: 10px 20px; border: 3px solid "
      "transparent; border-radius: 6px; }"
      "QPushButton:focus { border: 3px solid white; }"
      "QPushButton:disabled { background: rgb(90, 90, 90); color: rgb(190, 190, 190); }");
  column->addWidget(button_, 0, Qt::AlignLeft);
  column->addStretch(1);
  connect(button_, &QPushButton::clicked, this, [this] { pressAction(); });

  auto back = [this](const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isBackKey(event.key)) return false;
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
    if (button_->isEnabled()) pressAction();
    return toolkit::KeyResult::Handled;
  });
  _checkForUpdate();
}

OtaUpdateDialog::~OtaUpdateDialog() { beginDispose(); }

void OtaUpdateDialog::open(toolkit::WindowContext& context) {
  context.navigator().push(new OtaUpdateDialog(context, windowOtaUpdateSources(context)),
                           toolkit::RouteOptions{toolkit::RouteKind::Page, QStringLiteral("/ota_update")});
}

void OtaUpdateDialog::_checkForUpdate() {
  if (!isMounted()) return;
  const uint64_t check = ++check_;
  setState([this] {
    checking_ = true;
    errorMessage_.reset();
    updateAvailable_ = false;
  });
  localBuildTime_.reset();
  if (!sources_.buildTime.isEmpty()) {
    localBuildTime_ = parseCustomDateTimeString(sources_.buildTime);
    if (!localBuildTime_ && sources_.log) {
      sources_.log("Failed to parse local build time string: " + quoted(sources_.buildTime));
    }
  }
  if (!sources_.site.configured()) {
    finish(sources_.site.error.isEmpty() ? kNoSite : sources_.site.error);
    return;
  }
  const QString channel = sources_.updateChannel ? sources_.updateChannel() : QString();
  const QString url = buildTimeFileUrl(sources_.site.base, channel, sources_.nowMs ? sources_.nowMs() : 0);
  QPointer<OtaUpdateDialog> self(this);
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
          self->latestBuildTime_ = parseCustomDateTimeString(text);
          if (!self->latestBuildTime_) {
            if (self->sources_.log) self->sources_.log("Server build time string that failed to parse: " + quoted(text));
            failure = CheckFailure{"Invalid date format from server. Received: " + quoted(text)};
          }
        }
        if (failure) {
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
          available = latest > *local;
          decision = (available ? "Update available: Server time " : "No update: Server time ") +
                     updateTimeText(latest) + (available ? " is after Local time " : " is NOT after Local time ") +
                     updateTimeText(*local);
        }
        if (self->sources_.log) self->sources_.log(decision);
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

void OtaUpdateDialog::finish(std::optional<QString> error) {
  if (error && sources_.log) sources_.log("Update check failed: " + *error);
  setState([this, &error] {
    errorMessage_ = std::move(error);
    checking_ = false;
  });
}

void OtaUpdateDialog::pressAction() {
  if (errorMessage_) {
    _checkForUpdate();
    return;
  }
  // The installer is the user's to fetch and trust: the page opens the site.
  if (updateAvailable_ && sources_.openSite) sources_.openSite(QUrl(sources_.site.base + '/'));
}

QString OtaUpdateDialog::title() const {
  if (checking_) return QStringLiteral("Checking for Updates...");
  if (errorMessage_) return QStringLiteral("Update Check Failed");
  if (updateAvailable_) return QStringLiteral("Update Available");
  return QStringLiteral("Application Update Check");
}

QStringList OtaUpdateDialog::bodyLines() const {
  QStringList lines;
  if (checking_) return lines;
  if (errorMessage_) return {QStringLiteral("Could not check for updates:"), *errorMessage_};
  const QString& text = sources_.buildTime;
  if (updateAvailable_) {
    lines << QStringLiteral("A new version is available!")
          << QStringLiteral("Open the update site to download it.");
    if (latestBuildTime_) lines << "New version build time: " + updateTimeText(*latestBuildTime_);
    if (localBuildTime_) {
      lines << "Your version build time: " + updateTimeText(*localBuildTime_);
    } else {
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
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QStringList lines = bodyLines();
  if (checking_) bodyLayout_->addWidget(line(QStringLiteral("…"), 18));
  for (int i = 0; i < lines.size(); ++i) bodyLayout_->addWidget(line(lines[i], i == 0 ? 18 : 15, i == 0));
  const bool hasAction = !checking_ && (errorMessage_ || updateAvailable_);
  button_->setVisible(hasAction);
  button_->setText(errorMessage_ ? QStringLiteral("Retry Check") : QStringLiteral("Open Update Site"));
  action_->setCanRequestFocus(hasAction);
  QPointer<OtaUpdateDialog> self(this);
  addPostFrameCallback([self, hasAction] {
    if (!self || !self->isMounted()) return;
    if (hasAction && self->action_->canRequestFocus()) {
      self->action_->requestFocus();
    } else {
      self->root_->requestFocus();
    }
  });
}

}  // namespace app
