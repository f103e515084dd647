/*
 * Builds the Xstream panel form and saves or tests what the user typed. `preparePD` reads the
 * shared fields by key and either returns a checked record or shows a toast and returns nothing. A
 * test can end in a failure text or in a future error; Save folds both into one string, where
 * empty means success or no test, and goes on to store the provider either way. After the store it
 * refreshes home and closes the form.
 */
#include "providers/add_xstream.h"

#include <QPointer>

#include "constants/app_strings.h"
#include "providers/provider_probes.h"
#include "utils/error_handler.h"
#include "utils/form_validators.h"
#include "utils/toasts.h"

namespace app {

using catalog::ProviderDetails;
using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;

namespace {
constexpr char32_t kCloud = 0xe2bd;
// Ignores case; any other text, including the empty one `getVal` returns for an unknown key,
// counts as off.
bool isTrue(const QString& value) { return value.toLower() == QStringLiteral("true"); }
}  // namespace

AddXstream::AddXstream(toolkit::WindowContext& context, std::optional<ProviderDetails> details, QWidget* parent)
    : ProviderForm(context, std::move(details), parent) {
  const ProviderDetails d = details_ ? *details_ : ProviderDetails{};
  auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  *fields_ = {
      {"name", "Xstream Name", "Name", ProviderFieldType::text, true, false, false, d.name},
      {"url", "Xstream URL", "URL", ProviderFieldType::text, false, false, false,
       d.url.isEmpty() ? QStringLiteral("http://") : d.url},
      {"username", "Xstream Username", "Username", ProviderFieldType::text, false, false, false, d.username},
      {"password", "Xstream Password", "password", ProviderFieldType::text, false, true, false, d.password},
      {"isM3u8", "HLS/M3U8", "", ProviderFieldType::checkbox, false, false, false, flag(d.isM3u8)},
      {"isVodEnabled", "Enable VOD (Video On Demand)", "", ProviderFieldType::checkbox, false, false, false,
       flag(d.vodEnabled)},
      {"epgEnabled", "Enable EPG", "", ProviderFieldType::checkbox, false, false, false, flag(d.epgEnabled)},
      {"filterAdult", "Filter Adult Channels", "", ProviderFieldType::checkbox, false, false, false,
       flag(d.filterAdult)},
      {"enabled", "Enable provider", "", ProviderFieldType::checkbox, false, false, false, flag(d.enabled)},
  };
  // Weak, since the page holds the callbacks and a press may arrive when the form is already going
  // away.
  QPointer<AddXstream> self(this);
  buildPage(QStringLiteral("Add XStream Provider"), kCloud,
            [self] { return self ? self->handleSave() : Future<Done>::ready({}); },
            [self] { return self ? self->handleTest() : Future<Done>::ready({}); });
}

// Trims each text, the password included, so blanks around a pasted value are dropped. The first
// check that fails decides the toast, and the record is built only after all of them pass.
std::optional<ProviderDetails> AddXstream::preparePD() {
  const QString name = getVal("name").trimmed();
  QString url = getVal("url").trimmed();
  const QString username = getVal("username").trimmed();
  const QString password = getVal("password").trimmed();
  auto refuse = [this](const QString& text) {
    showToastLong(&context(), text);
    return std::nullopt;
  };
  if (name.isEmpty()) return refuse(QStringLiteral("Provide a XStream"));
  if (auto message = FormValidators::validateUsername(username)) return refuse(*message);
  if (auto message = FormValidators::validatePassword(password)) return refuse(*message);
  // The URL is tried as typed first. If it is refused and lacks a final slash, one is added and it
  // is tried again; only the second verdict reaches the user. A URL accepted at once is stored
  // unchanged, without an added slash.
  if (FormValidators::validateUrl(url, QStringLiteral("XStream"))) {
    if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
    if (auto message = FormValidators::validateUrl(url, QStringLiteral("XStream"))) return refuse(*message);
  }
  ProviderDetails d;
  d.name = name;
  d.url = url;
  d.username = username;
  d.password = password;
  d.isM3u8 = isTrue(getVal("isM3u8"));
  d.vodEnabled = isTrue(getVal("isVodEnabled"));
  d.epgEnabled = isTrue(getVal("epgEnabled"));
  d.filterAdult = isTrue(getVal("filterAdult"));
  d.enabled = isTrue(getVal("enabled"));
  return d;
}

Future<Done> AddXstream::handleTest() {
  const auto record = preparePD();
  if (!record) return Future<Done>::ready({});
  // A promise of its own, completed on success and on error alike, so the caller sees a plain
  // finish and not the test's error.
  toolkit::Promise<Done> done;
  QPointer<AddXstream> self(this);
  probes().testXtream(*record).then(
      nullptr,
      [self, done](const QString& failure) {
        // The form may have closed during the test. The toast is then dropped, but `done` is still
        // completed for whoever waits.
        if (self) {
          if (!failure.isEmpty())
            showToastLong(&self->context(), ErrorHandler::formatProviderError(maskCredentials(failure)));
          else
            showToastShort(&self->context(), QStringLiteral("Testing of provider worked!"));
        }
        done.complete({});
      },
      [done](const FutureError& error) {
        // The message may quote the request URL, so it is masked before it is passed on.
        ErrorHandler::handleTestError(maskCredentials(QString::fromStdString(error.message)));
        done.complete({});
      });
  return done.future();
}

Future<Done> AddXstream::handleSave() {
  const auto record = preparePD();
  if (!record) return Future<Done>::ready({});
  if (refuseDuplicateName(record->name)) return Future<Done>::ready({});
  const ProviderDetails d = *record;
  // Carries the test's outcome as text: empty for passed or not tested, otherwise the reason. It
  // never fails, so the save below needs a single continuation.
  toolkit::Promise<QString> tested;
  if (d.enabled) {
    probes().testXtream(d).then(
        nullptr, [tested](const QString& failure) { tested.complete(maskCredentials(failure)); },
        [tested](const FutureError& error) {
          const QString text = maskCredentials(QString::fromStdString(error.message));
          ErrorHandler::handleTestError(text);
          // Formatted here already, whereas a plain failure from the probe is only masked. The
          // toast below therefore adds the text as it is.
          tested.complete(ErrorHandler::formatProviderError(text));
        });
  } else {
    tested.complete(QString());
  }
  toolkit::Promise<Done> done;
  QPointer<AddXstream> self(this);
  tested.future().then(nullptr, [self, d, done](const QString& failure) {
    if (!self) return done.complete({});
    // Done before the store, as the save queues the sync that might otherwise repeat the same
    // failure to the user.
    self->noteTestFailureTold(d.name, failure);
    self->storeAndPersist(d).then(nullptr, [self, d, done, failure](const bool& saved) {
      // If the save failed, its toast has been shown and the map restored; the form stays open for
      // another try.
      if (!self || !saved) return done.complete({});
      auto finish = [self, done] {
        if (self) self->close();
        done.complete({});
      };
      // With no home shell there is no refresh to wait for, so the form closes straight away
      // without the success toast.
      if (!self->homeExists()) return finish();
      QString text = AppStrings::format(AppStrings::xstreamProviderSaved, {d.name});
      if (!d.enabled)
        text += QStringLiteral(" (disabled).");
      else if (!failure.isEmpty())
        // Advice texts end with their own full stop.
        text += QStringLiteral(" Test failed: ") + (failure.endsWith('.') ? failure.chopped(1) : failure) +
                QStringLiteral(". It may not work correctly.");
      else
        text += QStringLiteral(" Provider verified. Loading data...");
      // Shown before the refresh, so the user has the result while the categories are still
      // loading.
      showToastLong(&self->context(), text);
      self->homeRefresh().then(nullptr, [finish](const Done&) { finish(); });
    });
  });
  return done.future();
}

}  // namespace app
