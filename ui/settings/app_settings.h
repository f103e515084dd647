#pragma once
// The App Settings page: the app-wide settings as a scrolling column of
// eleven cards, each change applied and saved at once (no save button,
// nothing pending at close). It keeps its own copy of the values, loaded
// when it opens from the app settings service, the catalogue's sort flags
// and the theme state; only the theme line follows the theme state live.
//
// Keys, on a television: up and down walk the 26 controls in card order
// (wrapping), left and right step the two sliders (and move between a
// control and its Reset), select acts on the focused control, back closes
// the page unless one of its list dialogs is open.
//
// The web server's port field stores only 1..65535; its passcode field
// stores only an empty code (a new one is made at the next console display)
// or exactly four characters of [a-z0-9], capitals lower-cased: a partial
// code is never stored, so it can never guard the console.
//
// The page is pushed on the window's navigator and owns its controls; the
// services belong to the window and outlive it. GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "dialogs/selection_dialogs.h"
#include "settings/app_settings_values.h"
#include "view/view.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace toolkit {
class FocusNode;
class FocusScope;
class WindowContext;
struct KeyEvent;
enum class KeyResult;
}  // namespace toolkit

namespace app {

class FocusDebounceListeners;
class FocusDebouncer;
class AppSettingsTarget;

inline const QString kAppSettingsRoute = QStringLiteral("/app_settings");

class AppSettings : public toolkit::View {
  Q_OBJECT
 public:
  explicit AppSettings(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~AppSettings() override;

  // Pushes the page on the window's navigator.
  static void open(toolkit::WindowContext& context);

  const AppSettingsValues& values() const { return values_; }
  bool dialogOpen() const { return dialogs_.dialogOpen(); }
  // The focus labels of the 26 controls in arrow order.
  QStringList targetLabels() const;
  toolkit::FocusNode* targetNode(const QString& label) const;
  QLineEdit* portEditor() const { return port_editor_; }
  QLineEdit* passwordEditor() const { return password_editor_; }
  // The text of a card's value line ("Cache Duration: 5.0 seconds", ...).
  QString lineText(const QString& label) const;
  bool sliderHintShown() const;

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class CardBuilder;
  void loadValues();
  // The page: its frame, its cards in order, its focus logs and slider hint.
  void buildPage();
  CardBuilder buildFrame();
  void addCacheListAndGuideCards(CardBuilder& cards);
  void addUpdateAndDiagnosticsCards(CardBuilder& cards);
  void addLanguageAndAppearanceCards(CardBuilder& cards);
  void addWebServerCard(CardBuilder& cards);
  void addStreamingQualityCard(CardBuilder& cards);
  void logFocusChanges();
  void buildSliderHint();
  toolkit::KeyResult _handleKeyEvent(const toolkit::KeyEvent& event);
  toolkit::KeyResult sliderKey(bool network, const toolkit::KeyEvent& event);
  void focusTarget(int index);
  void scrollToCard(QWidget* card);
  void _showSliderHint();
  void resetCard(const QString& resetLabel);
  void openDialogFor(const QString& label);
  void returnFocus(const QString& label);
  void _saveSettings();
  void closePage();

  toolkit::WindowContext& context_;
  AppSettingsValues values_;
  SelectionDialogs dialogs_;
  toolkit::FocusScope* main_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  std::vector<AppSettingsTarget*> targets_;
  QLineEdit* port_editor_ = nullptr;
  QLineEdit* password_editor_ = nullptr;
  QLabel* hint_ = nullptr;
  std::vector<std::pair<QLabel*, std::function<QString()>>> texts_;
  // The page's own debouncer on the window's clock: the window's services
  // are gone before its pages when the window closes.
  std::unique_ptr<FocusDebouncer> debouncer_;
  std::unique_ptr<FocusDebounceListeners> debounced_;
  std::vector<QMetaObject::Connection> connections_;
  int hint_generation_ = 0;
};

}  // namespace app
