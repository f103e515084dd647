/*
 * Starts the embedded UI engine from a data folder and keeps its view under the host's control.
 * Initialize logs which engine files are present, creates an engine, hands it to a view controller
 * and shows the controller's widget, keeping only a guarded pointer to that widget. GetMessenger
 * works through the controller, so it yields null until Initialize has succeeded. Visibility and
 * opacity calls store the wanted value first and touch the widget only while it exists.
 */
#include "window/vexel_engine.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLoggingCategory>
#include <QWidget>
#include <system_error>

// With the threshold at warning, the debug and info lines below stay silent unless logging rules
// enable this category.
Q_LOGGING_CATEGORY(lcEngine, "orvel.engine", QtWarningMsg)

namespace orvel::window {
namespace {

// Probes only inform; a missing or unreadable file never stops the start-up,
// the engine's own load is what decides.
void report_file(const std::filesystem::path& path, const char* what) {
  // The error_code overload keeps a missing file from throwing, so a failed probe costs no more
  // than a warning.
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (error)
    qCWarning(lcEngine, "WARNING: %s not found at %s", what, path.c_str());
  else
    qCDebug(lcEngine, "%s found at %s (%llu bytes)", what, path.c_str(), static_cast<unsigned long long>(size));
}

// One line per entry of the asset folder, then whether the engine's kernel or
// a compiled library is among them.
void report_assets(const std::filesystem::path& assets) {
  std::error_code error;
  if (!std::filesystem::is_directory(assets, error)) {
    qCWarning(lcEngine, "WARNING: Vexel assets directory not found at %s!", assets.c_str());
    return;
  }
  qCDebug(lcEngine, "Vexel assets directory found successfully at %s", assets.c_str());
  // Stepping with increment(error) instead of ++ avoids an exception when the folder can't be read
  // further; the loop then just ends.
  for (std::filesystem::directory_iterator it(assets, error), end; !error && it != end; it.increment(error)) {
    // A separate code per entry, so one unreadable entry doesn't end the listing through the
    // loop's own error check.
    std::error_code entryError;
    if (it->is_directory(entryError))
      qCDebug(lcEngine, "  %s (directory)", it->path().filename().c_str());
    else if (it->is_regular_file(entryError))
      qCDebug(lcEngine, "  %s (file, %llu bytes)", it->path().filename().c_str(),
              static_cast<unsigned long long>(it->file_size(entryError)));
    else
      qCDebug(lcEngine, "  %s", it->path().filename().c_str());
  }
  if (!std::filesystem::exists(assets / "kernel_blob.bin", error))
    qCDebug(lcEngine) << "kernel_blob.bin not found; the UI library runs compiled (AOT)";
}

}  // namespace

// Reset by hand so that the controller goes while the other members still exist; by declaration
// order it would be destroyed after them.
VexelEngine::~VexelEngine() {
  viewController_.reset();
}

std::filesystem::path VexelEngine::GetDataDirectory() {
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "data";
}

bool VexelEngine::Initialize(QWidget* parent, const std::filesystem::path& dataDirectory) {
  qCInfo(lcEngine) << "==== Vexel Engine Initialization Started ====";
  toolkit::embedding::EngineProject project;
  project.assets_path = dataDirectory / "vexel_assets";
  project.icu_data_path = dataDirectory / "icudtl.dat";
  project.aot_library_path = dataDirectory / "app.so";
  project.entrypoint_arguments = {"orvel", "--no-sound-null-safety", "--enable-vm-profiling", "--start-paused",
                                  "--vm-observe"};
  report_file(project.icu_data_path, "ICU data file");
  report_file(project.aot_library_path, "app.so");
  report_assets(project.assets_path);

  std::string why;
  auto engine = toolkit::embedding::Engine::create(project, &why);
  if (!engine) {
    qCCritical(lcEngine, "ERROR: Failed to create Vexel controller: %s", why.c_str());
    return false;
  }
  // The controller takes over the engine, so a failure here leaves no engine behind and
  // viewController_ stays null.
  viewController_ = toolkit::embedding::ViewController::create(800, 600, std::move(engine), &why);
  if (!viewController_) {
    qCCritical(lcEngine, "ERROR: Failed to create Vexel controller: %s", why.c_str());
    return false;
  }
  vexelWindow_ = viewController_->view();
  if (parent) vexelWindow_->setParent(parent);
  // Geometry and show() come after setParent, because Qt hides a widget when its parent changes.
  vexelWindow_->setGeometry(0, 0, 800, 600);
  visible_ = true;
  vexelWindow_->show();
  qCInfo(lcEngine) << "==== Vexel Engine Initialization Completed Successfully ====";
  return true;
}

toolkit::messaging::BinaryMessenger* VexelEngine::GetMessenger() {
  if (!viewController_) {
    qCWarning(lcEngine) << "WARNING: GetMessenger called but viewController_ is null";
    return nullptr;
  }
  return &viewController_->engine()->messenger();
}

void VexelEngine::SetViewVisible(bool visible) {
  visible_ = visible;
  if (vexelWindow_) vexelWindow_->setVisible(visible);
}

void VexelEngine::SetViewOpacity(double level) {
  alpha_ = level;
  if (!vexelWindow_) return;
  // Full opacity removes the effect, which Qt then deletes, so an opaque view isn't painted
  // through one.
  if (level >= 1.0) {
    vexelWindow_->setGraphicsEffect(nullptr);
    return;
  }
  // An effect already installed is reused. The level is cut down to a step: 0.5 * 255 = 127.5
  // becomes 127, so the widget gets 127/255, about 0.498, while alpha() still reports 0.5.
  // Negative levels give 0.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(vexelWindow_->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(vexelWindow_);
    vexelWindow_->setGraphicsEffect(effect);
  }
  // Whole steps of 1/255, as a layered window's alpha byte would give.
  effect->setOpacity(static_cast<int>(std::max(0.0, level) * 255) / 255.0);
}

}  // namespace orvel::window
