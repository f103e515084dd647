/*
 * Builds the M3U playlist form and turns its text values into a provider record. The constructor
 * fills the shared field list and gives the page callbacks for Save and Test, and both of these
 * begin with `preparePD`, which toasts and yields nothing when the input is refused. Save then
 * keeps a fixed order: duplicate name, playlist test, note of a failure, store, toast, home
 * refresh, close. The future it hands back tells the page when to free the pressed button.
 */
#include "providers/add_m3u.h"

#include <QPointer>

#include "constants/app_strings.h"
#include "providers/provider_probes.h"
#include "utils/bidi_isolate.h"
#include "utils/error_handler.h"
#include "utils/form_validators.h"
#include "utils/toasts.h"

namespace app {

using catalog::ProviderDetails;
using toolkit::Done;
using toolkit::Future;

namespace {
constexpr char32_t kPlaylistPlay = 0xe05f;
QString orHttp(const QString& url) { return url.isEmpty() ? QStringLiteral("http://") : url; }
}  // namespace

AddM3U::AddM3U(toolkit::WindowContext& context, std::optional<ProviderDetails> details, QWidget* parent)
    : ProviderForm(context, std::move(details), parent) {
  ProviderDetails d;
  if (details_) {
    d = *details_;
  } else {
    d.vodEnabled = false;
  }
  // Check boxes travel through the form as the texts "true" and "false"; `preparePD` turns them
  // back into bools.
  auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  *fields_ = {
      {"name", "Playlist Name", "Name", ProviderFieldType::text, true, false, false, d.name},
      {"m3uUrl", "M3u URL", "URL", ProviderFieldType::text, false, false, true, orHttp(d.m3uUrl)},
      {"xmltvUrl", "XMLTV URL (optional)", "URL (optional)", ProviderFieldType::text, false, false, true,
       orHttp(d.xmltvUrl)},
      {"epgEnabled", "Enable EPG", "", ProviderFieldType::checkbox, false, false, false, flag(d.epgEnabled)},
      {"filterAdult", "Filter Adult Channels", "", ProviderFieldType::checkbox, false, false, false,
       flag(d.filterAdult)},
      {"enabled", "Enable provider", "", ProviderFieldType::checkbox, false, false, false, flag(d.enabled)},
  };
  // The page keeps these callbacks, so they hold a weak pointer; once the form is gone a press
  // gets a finished future instead of a call into freed memory.
  QPointer<AddM3U> self(this);
  buildPage(QStringLiteral("Add M3U Playlist"), kPlaylistPlay,
            [self] { return self ? self->handleSave() : Future<Done>::ready({}); },
            [self] { return self ? self->handleTest() : Future<Done>::ready({}); });
}

// Checks run in order and stop at the first refusal, so the user sees one toast at a time. Nothing
// is stored here, which lets Test use it too.
std::optional<ProviderDetails> AddM3U::preparePD() {
  const QString name = getVal("name").trimmed();
  const QString url = getVal("m3uUrl").trimmed();
  QString guide = getVal("xmltvUrl").trimmed();
  auto refuse = [this](const QString& text) {
    showToastLong(&context(), text);
    return std::nullopt;
  };
  if (name.isEmpty()) return refuse(QStringLiteral("You must name the m3u playlist!"));
  if (url.isEmpty() || url == QStringLiteral("http://")) return refuse(QStringLiteral("You must provide a valid URL."));
  if (auto message = FormValidators::validateUrl(url, QStringLiteral("M3U"))) return refuse(*message);
  // An untouched guide field still holds its prefill. Clearing it first makes the optional guide
  // count as absent rather than invalid.
  if (guide == QStringLiteral("http://")) guide.clear();
  if (!guide.isEmpty() && FormValidators::validateUrl(guide, QStringLiteral("M3U")))
    return refuse(QStringLiteral("XMLTV Url has been provided but is invalid!"));
  ProviderDetails d;
  d.name = name;
  d.m3uUrl = url;
  d.xmltvUrl = guide;
  d.isM3u8 = false;
  d.vodEnabled = false;
  d.enabled = getVal("enabled").toLower() == QStringLiteral("true");
  d.epgEnabled = getVal("epgEnabled").toLower() == QStringLiteral("true");
  d.filterAdult = getVal("filterAdult").toLower() == QStringLiteral("true");
  return d;
}

Future<Done> AddM3U::handleTest() {
  const auto record = preparePD();
  if (!record) return Future<Done>::ready({});
  QPointer<AddM3U> self(this);
  const QString name = record->name;
  return probes().testM3U(record->m3uUrl).map([self, name](const QString& failure) {
    if (!self) return Done{};
    if (!failure.isEmpty())
      showToastLong(&self->context(), ErrorHandler::formatProviderError(maskCredentials(failure)));
    else
      showToastShort(&self->context(), QStringLiteral("Test on ") + isolatedText(name) + QStringLiteral(" worked!"));
    return Done{};
  });
}

Future<Done> AddM3U::handleSave() {
  const auto record = preparePD();
  if (!record) return Future<Done>::ready({});
  if (refuseDuplicateName(record->name)) return Future<Done>::ready({});
  const ProviderDetails d = *record;
  // A disabled playlist is not contacted: a ready empty string stands for "no failure", so both
  // cases run through the same continuation below.
  Future<QString> test = d.enabled ? probes().testM3U(d.m3uUrl) : Future<QString>::ready(QString());
  toolkit::Promise<Done> done;
  QPointer<AddM3U> self(this);
  test.then(nullptr, [self, d, done](const QString& failure) {
    if (!self) return done.complete({});
    // Must come before the store, because the save itself starts the sync that could report this
    // failure again.
    self->noteTestFailureTold(d.name, failure);
    self->storeAndPersist(d).then(nullptr, [self, d, done, failure](const bool& saved) {
      // On a failed save `storeAndPersist` has already told the user, so the form just stays open
      // with its values.
      if (!self || !saved) return done.complete({});
      auto finish = [self, done] {
        if (self) self->close();
        done.complete({});
      };
      // Without the home shell there is nothing to refresh, so the form closes at once and the
      // toast is skipped.
      if (!self->homeExists()) return finish();
      QString text = AppStrings::format(AppStrings::m3uProviderSaved, {d.name});
      if (!d.enabled)
        text += QStringLiteral(" (disabled).");
      else if (!failure.isEmpty())
        text += QStringLiteral(" Test M3U failed: ") + ErrorHandler::formatProviderError(maskCredentials(failure)) +
                QStringLiteral(". It may not work correctly.");
      else
        text += QStringLiteral(" URL verified. Loading data...");
      showToastLong(&self->context(), text);
      self->homeRefresh().then(nullptr, [finish](const Done&) { finish(); });
    });
  });
  return done.future();
}

}  // namespace app
