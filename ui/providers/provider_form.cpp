/*
 * Holds the work the provider forms share between their fields and the catalogue. A form fills
 * `fields_`, calls `buildPage`, and later reads the edited values back with `getVal`, since page
 * and form share one list. Saving changes the in-memory provider map first and then persists it,
 * putting the earlier map back if that is refused. Deleting asks first, then removes, refreshes
 * home and closes. Continuations hold weak pointers because the form, the catalogue and the shell
 * can each go away during a wait.
 */
#include "providers/provider_form.h"

#include <QPointer>
#include <QVBoxLayout>

#include "catalog/catalog_window.h"
#include "dialogs/app_dialogs.h"
#include "navigator/navigator.h"
#include "ports/shell_screens.h"
#include "providers/provider_probes.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using catalog::CatalogService;
using catalog::ProviderDetails;
using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

ProviderForm::ProviderForm(toolkit::WindowContext& context, std::optional<ProviderDetails> details, QWidget* parent)
    : toolkit::View(parent), details_(std::move(details)), context_(context) {
  // An empty original name means add mode: it picks the page title, leaves out the Delete button
  // and turns the rename step off.
  original_name_ = details_ ? details_->name : QString();
  setObjectName(QStringLiteral("ProviderForm"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

ProviderForm::~ProviderForm() { beginDispose(); }

void ProviderForm::buildPage(const QString& addTitle, char32_t icon, ProviderFormAction onSave,
                             ProviderFormAction onTest) {
  BaseProviderPage::Options options;
  options.title = original_name_.isEmpty() ? addTitle : QStringLiteral("Edit ") + original_name_;
  options.icon = icon;
  // The pointer is shared, not the contents copied, so what the tiles write is what `getVal`
  // reads.
  options.fields = fields_;
  options.onSave = std::move(onSave);
  options.onTest = std::move(onTest);
  QPointer<ProviderForm> self(this);
  options.onDelete = [self] { return self ? self->handleDelete() : Future<Done>::ready({}); };
  options.existingName = original_name_;
  page_ = new BaseProviderPage(std::move(options), this);
  layout()->addWidget(page_);
}

// A linear search by key; an unknown key gives an empty string, the same as an empty field.
QString ProviderForm::getVal(const QString& key) const {
  for (const ProviderFormField& field : *fields_)
    if (field.key == key) return field.value;
  return {};
}

CatalogService* ProviderForm::service() const {
  catalog::CatalogWindow* layer = globals(context_).catalog;
  return layer ? &layer->service() : nullptr;
}

ProviderProbes& ProviderForm::probes() const { return context_.service<ProviderProbes>(); }

bool ProviderForm::homeExists() const {
  return context_.hasService<ShellScreensRef>() && context_.service<ShellScreensRef>().get();
}

bool ProviderForm::refuseDuplicateName(const QString& name) {
  CatalogService* catalog = service();
  // Keeping the name the form was opened with is no duplicate. With no catalogue the check passes,
  // and `storeAndPersist` then reports that nothing was saved.
  if (!catalog || name == original_name_ || !catalog->provider(name)) return false;
  showToastLong(&context_, QStringLiteral("Provider name \"") + isolatedText(name) + QStringLiteral("\" already exists."));
  return true;
}

Future<bool> ProviderForm::storeAndPersist(const ProviderDetails& record, const std::vector<ProviderDetails>& extra) {
  CatalogService* catalog = service();
  if (!catalog) {
    showToastLong(&context_, QStringLiteral("Provider \"") + isolatedText(record.name) + QStringLiteral("\" was not saved: no catalogue."));
    return Future<bool>::ready(false);
  }
  // A full copy, taken before the first change, as the rollback below needs the untouched map.
  const CatalogService::ProviderMap before = catalog->providers();
  QStringList removed;
  // Renaming "A" to "B" removes "A" from the map and lists it in `removed`, so the save can prune
  // it as well. In add mode, or with the name unchanged, the list stays empty.
  if (!original_name_.isEmpty() && original_name_ != record.name) {
    catalog->removeProvider(original_name_);
    removed << original_name_;
  }
  // The record replaces whatever the map held under its name, in place.
  catalog->putProvider(record);
  for (const ProviderDetails& device : extra) catalog->putProvider(device);
  QPointer<ProviderForm> self(this);
  QPointer<CatalogService> guard(catalog);
  // A plain pointer is enough: the window outlives the form, and it is used only while `self` is
  // still set.
  toolkit::WindowContext* window = &context_;
  const QString name = record.name;
  std::vector<ProviderDetails> changed{record};
  changed.insert(changed.end(), extra.begin(), extra.end());
  return catalog::saveChangedProviders(*catalog, changed, removed)
      .map([self, guard, before, window, name](const catalog::ProviderSaveResult& outcome) {
        if (outcome.saved) return true;
        if (guard) {
          // Back to the map the user saw before Save.
          QStringList names;
          // The names are collected first so that the walk over the map is finished before entries
          // are removed from it.
          for (const auto& entry : guard->providers()) names << entry.first;
          // Clearing everything before refilling also drops providers this save added. After a
          // failed rename of "A" to "B", "B" goes and "A" comes back.
          for (const QString& n : names) guard->removeProvider(n);
          for (const auto& entry : before) guard->putProvider(entry.second.providerDetail);
        }
        const QString text = QStringLiteral("Provider \"") + isolatedText(name) + QStringLiteral("\" was not saved: ") +
                             maskCredentials(outcome.error);
        logW(QStringLiteral("ProviderForm: ") + text);
        if (self) showToastLong(window, text);
        return false;
      });
}

void ProviderForm::noteTestFailureTold(const QString& name, const QString& failure) {
  catalog::CatalogWindow* layer = globals(context_).catalog;
  // Without home the save shows no toast about the test, so the failure must not be marked as
  // already told.
  if (failure.isEmpty() || !layer || !homeExists()) return;
  layer->bootstrap().noteSyncFailureTold(name, failure);
}

Future<Done> ProviderForm::homeRefresh() {
  ShellScreens* home = homeExists() ? context_.service<ShellScreensRef>().get() : nullptr;
  if (!home) return Future<Done>::ready({});
  Promise<Done> done;
  // The shell is looked up again through this reference after the wait, since it may have gone
  // while the categories loaded.
  const ShellScreensRef guard = context_.service<ShellScreensRef>();
  auto refresh = [guard, done] {
    if (ShellScreens* shell = guard.get()) shell->refreshShell(false);
    done.complete({});
  };
  // A failed category load still refreshes the shell and completes `done`; otherwise the form
  // waiting on it would never close.
  home->handleCategories().then(nullptr, [refresh](const Done&) { refresh(); },
                                [refresh](const FutureError&) { refresh(); });
  return done.future();
}

void ProviderForm::close() {
  if (!isMounted()) return;
  // A form that sits in no route is left alone.
  if (toolkit::Route* route = toolkit::Route::of(this)) context_.navigator().removeRoute(route, true);
}

Future<Done> ProviderForm::handleDelete() {
  if (original_name_.isEmpty()) return Future<Done>::ready({});
  Promise<Done> done;
  QPointer<ProviderForm> self(this);
  // Copied because the form may be gone by the time the user answers.
  const QString name = original_name_;
  showAlertDialog(context_).then(nullptr, [self, done, name](const QString& answer) {
    // The catalogue is fetched after the answer, not before the dialog, so a layer that went away
    // meanwhile ends the delete quietly.
    CatalogService* catalog = self ? self->service() : nullptr;
    if (answer != QStringLiteral("OK") || !catalog) return done.complete({});
    catalog::deleteProvider(*catalog, name)
        .then(
            nullptr,
            [self, done, name](const Done&) {
              // The provider is deleted by now; only the toast, refresh and closing depend on the
              // form still being there.
              if (!self) return done.complete({});
              showToastShort(&self->context(), QStringLiteral("Deleted ") + isolatedText(name) + QStringLiteral(", now refreshing data."));
              self->homeRefresh().then(nullptr, [self, done](const Done&) {
                if (self) self->close();
                done.complete({});
              });
            },
            [done](const FutureError&) { done.complete({}); });
  });
  return done.future();
}

}  // namespace app
