/*
 * Loads a UI library, starts one app instance from it on a transparent Qt widget and tears both
 * down. Engine::create resolves the start and stop functions; ViewController::create takes that
 * engine, builds the view and calls run, which keeps the returned instance pointer. That pointer
 * is also the running flag: stop clears it, so both destructors can call stop and the app is ended
 * once.
 */
#include "embedding/engine.h"

#include <dlfcn.h>

#include <QPointer>
#include <QWidget>

#include "embedding/app_entry.h"

namespace toolkit::embedding {

std::unique_ptr<Engine> Engine::create(const EngineProject& project, std::string* error) {
  // NODELETE: Qt keeps references (meta types, plugins' statics) into a loaded
  // UI library, so it is never unmapped once loaded.
  void* library = dlopen(project.aot_library_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    if (error) *error = std::string("cannot load UI library: ") + dlerror();
    return nullptr;
  }
  void* start = dlsym(library, kAppStartSymbol);
  void* stop = dlsym(library, kAppStopSymbol);
  if (!start || !stop) {
    if (error) *error = "UI library " + project.aot_library_path.string() + " has no app entry";
    // Gives back only the handle; RTLD_NODELETE keeps the library mapped.
    dlclose(library);
    return nullptr;
  }
  return std::unique_ptr<Engine>(new Engine(project, library, start, stop));
}

Engine::Engine(EngineProject project, void* library, void* start, void* stop)
    : project_(std::move(project)),
      library_(library),
      start_(start),
      stop_(stop),
      link_(std::make_unique<messaging::MessengerLink>()) {}

Engine::~Engine() {
  stop();
  // Members are destroyed after this body, so without the reset the messenger would outlive the
  // dlclose below.
  link_.reset();
  dlclose(library_);
}

bool Engine::run(QWidget* view, std::string* error) {
  if (instance_) return true;
  std::vector<const char*> arguments;
  for (const auto& argument : project_.entrypoint_arguments) arguments.push_back(argument.c_str());
  std::string assets = project_.assets_path.string();
  std::string icu = project_.icu_data_path.string();
  // The argument array and both path strings are locals, so the app must copy what it wants to
  // keep after its start function returns.
  AppStartContext context{kAppEntryAbiVersion,
                          &link_->app_end(),
                          view,
                          arguments.data(),
                          static_cast<int>(arguments.size()),
                          assets.c_str(),
                          icu.c_str()};
  instance_ = reinterpret_cast<VexelAppStartFn>(start_)(&context);
  if (!instance_ && error) *error = "the UI library refused to start";
  return instance_ != nullptr;
}

void Engine::stop() {
  if (!instance_) return;
  void* instance = instance_;
  // Cleared before the call, so a stop that re-enters during the app's shutdown does nothing.
  instance_ = nullptr;
  reinterpret_cast<VexelAppStopFn>(stop_)(instance);
}

std::unique_ptr<ViewController> ViewController::create(int width, int height, std::unique_ptr<Engine> engine,
                                                       std::string* error) {
  if (!engine) {
    if (error) *error = "no engine";
    return nullptr;
  }
  auto* view = new QWidget;
  view->setObjectName("VexelView");
  // The view paints nothing itself, so the video under it shows through
  // wherever the app draws nothing.
  view->setAttribute(Qt::WA_NoSystemBackground);
  view->setAutoFillBackground(false);
  view->setFocusPolicy(Qt::StrongFocus);
  view->resize(width, height);
  std::unique_ptr<ViewController> controller(new ViewController(std::move(engine), view));
  // On failure the controller's destructor deletes the view and the engine.
  if (!controller->engine_->run(view, error)) return nullptr;
  return controller;
}

ViewController::ViewController(std::unique_ptr<Engine> engine, QWidget* view)
    : engine_(std::move(engine)), view_(view) {}

ViewController::~ViewController() {
  // The app goes first, because it may use the view until its stop function returns. view_ is null
  // if the window already deleted the view, and deleting null does nothing.
  engine_->stop();
  delete view_.data();
  engine_.reset();
}

}  // namespace toolkit::embedding
