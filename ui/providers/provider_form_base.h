#pragma once
// The page the three provider forms share: a header, one tile per field,
// then Save, Test (when the form has a test) and Delete (when it edits an
// existing provider). The page knows nothing of providers; the form owns
// the field records, the page edits their values in place.
//
// Keys: Down/Up walk the controls in order, Left/Right move by direction,
// select activates (a text tile opens the text dialog, a check box toggles,
// a button presses), back asks "Are you sure?" every time, changed or not.
// Every other way of leaving the page (the header's back button, a pop
// request) asks the same question; only "Yes" leaves.
//
// A button is disabled while the action it started runs: a second press,
// by key or mouse, starts nothing until the action's future completes (it
// must complete, value or error). The action's errors are the form's to
// handle. The page must be the content of a page route, or inside one; it
// installs its leaving rule on that route when first shown. GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>

#include "future/future.h"
#include "view/view.h"

class QScrollArea;
class QVBoxLayout;

namespace toolkit {
class FocusNode;
class FocusScope;
class Route;
}  // namespace toolkit

namespace app {

enum class ProviderFieldType { text, checkbox };

// One field of a form: a plain mutable record owned by the form.
struct ProviderFormField {
  QString key;
  QString label;
  QString hint;
  ProviderFieldType type = ProviderFieldType::text;
  bool autofocus = false;
  bool obscure = false;
  bool maskUrlPassword = false;
  QString value;

  bool boolValue() const { return value.toLower() == QStringLiteral("true"); }
  void setBoolValue(bool on) { value = on ? QStringLiteral("true") : QStringLiteral("false"); }
  // The tile's second line: the masked, obscured or plain value (empty: the
  // tile shows the hint instead).
  QString shownValue() const;
};

using ProviderFormFields = std::shared_ptr<std::vector<ProviderFormField>>;
using ProviderFormAction = std::function<toolkit::Future<toolkit::Done>()>;

class BaseProviderPage : public toolkit::View {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    char32_t icon = 0;
    ProviderFormFields fields;
    ProviderFormAction onSave;
    ProviderFormAction onTest;  // null: no Test button
    ProviderFormAction onDelete;
    QString existingName;       // empty: no Delete button
  };

  explicit BaseProviderPage(Options options, QWidget* parent = nullptr);
  ~BaseProviderPage() override;

  // The tiles and buttons in list order (object names "field:<key>", "Save",
  // "Test", "Delete"); their count is the list's item count.
  const std::vector<QWidget*>& items() const { return items_; }
  QWidget* button(const QString& label) const;
  bool isBusy(const QString& label) const;
  // Redraws the tiles after the form changed a value.
  void refreshFields();

  // Asks "Are you sure?" and leaves on "Yes" (the back key, the header's
  // back button and every pop attempt come here).
  void handleBackNavigation();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Tile;
  class Button;
  void press(Button* button, const ProviderFormAction& action);
  void leave();

  Options options_;
  toolkit::FocusScope* scope_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::vector<QWidget*> items_;
  QPointer<toolkit::Route> route_;
  bool asking_ = false;
};

}  // namespace app
