/*
 * Makes titled empty panels and ties a focus zone's registration to the life of its scope. The
 * registration is a QObject child of the scope: its constructor registers, and its destructor, run
 * when the scope is deleted, unregisters.
 */
#include "widgets/titled_placeholder.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "services/focus_service.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// Registers a zone for as long as its panel lives.
class ZoneRegistration : public QObject {
 public:
  ZoneRegistration(toolkit::WindowContext& context, FocusZone zone, toolkit::FocusScope* scope)
      : QObject(scope), context_(&context), zone_(zone) {
    context.service<FocusService>().registerZone(zone, scope);
  }
  ~ZoneRegistration() override {
    // The window context or its focus service may be gone before the scope, so both are checked
    // first.
    if (context_ && context_->hasService<FocusService>()) context_->service<FocusService>().unregisterZone(zone_);
  }

 private:
  QPointer<toolkit::WindowContext> context_;
  FocusZone zone_;
};

}  // namespace

QWidget* titlePanel(QWidget* panel, const QString& objectName, const QString& title) {
  panel->setObjectName(objectName);
  panel->setMinimumSize(200, 80);
  // This installs the panel's layout, so the panel must not have one yet.
  auto* layout = new QVBoxLayout(panel);
  auto* label = new QLabel(title, panel);
  label->setObjectName("Title");
  label->setStyleSheet("color: white; font-size: 20px;");
  layout->addWidget(label, 0, Qt::AlignTop);
  layout->addStretch();
  return panel;
}

void registerZoneWhileAlive(toolkit::WindowContext& context, FocusZone zone, toolkit::FocusScope* scope) {
  // The result is not kept, because the scope is the object's parent and deletes it.
  new ZoneRegistration(context, zone, scope);
}

QWidget* makeTitledPlaceholder(toolkit::WindowContext& context, const QString& objectName, const QString& title,
                               const FocusZone* zone) {
  auto* panel = titlePanel(new QWidget, objectName, title);
  auto* scope = new toolkit::FocusScope(panel, objectName + "Scope");
  // The zone is copied here, so the pointer need only be valid during the call; null gives a panel
  // without a zone.
  if (zone) registerZoneWhileAlive(context, *zone, scope);
  return panel;
}

}  // namespace app
