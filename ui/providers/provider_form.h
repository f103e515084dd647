#pragma once
// What the three provider forms (M3U, Xtream, HDHomeRun) share around the
// page of widgets/provider_form_base: their field records, the name they
// were opened with, and the conventions every form follows: reading a
// field by key, the duplicate-name rule, the rename rule, persisting, the
// home refresh, closing and the delete flow.
//
// Persisting writes only the providers the form changed, by one road: the
// catalogue API's save, with which the core also queues the sync, so the
// form asks for no sync of its own. It reports its outcome: when the core
// did not take the provider, the form says so, stays open with its values, and the
// providers map is put back as it was before the save. A rename prunes the
// old name from the core, so the core holds the provider once, under its
// new name.
//
// The form reaches the window's catalogue layer through `globals(context)
// .catalog` and the network through the window's `ProviderProbes`; both must
// outlive the form (the window owns them). GUI thread only.
#include <optional>

#include <QString>
#include <QStringList>

#include "catalog/catalog_service.h"
#include "future/future.h"
#include "providers/provider_form_base.h"
#include "records/provider_details.h"
#include "view/view.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct ProviderProbes;

class ProviderForm : public toolkit::View {
  Q_OBJECT
 public:
  ProviderForm(toolkit::WindowContext& context, std::optional<catalog::ProviderDetails> details,
               QWidget* parent = nullptr);
  ~ProviderForm() override;

  BaseProviderPage* page() const { return page_; }
  const ProviderFormFields& fields() const { return fields_; }
  const QString& originalName() const { return original_name_; }

 protected:
  // Makes the page; call once the fields are set up.
  void buildPage(const QString& addTitle, char32_t icon, ProviderFormAction onSave, ProviderFormAction onTest);

  QString getVal(const QString& key) const;
  catalog::CatalogService* service() const;
  ProviderProbes& probes() const;
  toolkit::WindowContext& context() const { return context_; }
  bool homeExists() const;

  // True (after the long toast) when `name` names another provider.
  bool refuseDuplicateName(const QString& name);
  // The rename rule, then the record stored under its name, then the save
  // of what changed (`catalog::saveChangedProviders`: one POST each while
  // the catalogue API runs). `extra` providers are stored too (the tuner
  // form's further devices).
  // Completes with true when saved; false after the failure toast, with
  // the providers map as it was.
  toolkit::Future<bool> storeAndPersist(const catalog::ProviderDetails& record,
                                        const std::vector<catalog::ProviderDetails>& extra = {});
  // The Save's toast is to say that the test failed with `failure`: the sync
  // that the save starts does not say the same failure a second time.
  void noteTestFailureTold(const QString& name, const QString& failure);
  toolkit::Future<toolkit::Done> homeRefresh();
  void close();
  toolkit::Future<toolkit::Done> handleDelete();

  std::optional<catalog::ProviderDetails> details_;
  ProviderFormFields fields_ = std::make_shared<std::vector<ProviderFormField>>();
  QString original_name_;

 private:
  toolkit::WindowContext& context_;
  BaseProviderPage* page_ = nullptr;
};

}  // namespace app
