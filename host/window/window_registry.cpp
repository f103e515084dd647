/*
 * Owns the windows in registration order and routes work among them: new-window requests,
 * placement of clients, master lookup, broadcasts and shut-down. Requests reach a window as posted
 * events, so it opens the new one from the event loop and not inside the caller. The shutdown flag
 * changes how registering and unregistering behave, which is why it has to be set before windows
 * are destroyed.
 */
#include "window/window_registry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "host_log.h"
#include "window/orvel_window.h"
#include "window/window_placement.h"

namespace orvel::window {

WindowRegistry::WindowRegistry(WindowFactory factory) : factory_(std::move(factory)) {}

WindowRegistry::~WindowRegistry() { ShutdownWindowManager(); }

void WindowRegistry::RegisterWindow(std::unique_ptr<OrvelWindow> window) {
  if (!window) return;
  if (shuttingDown_) return;  // `window` is destroyed here
  HOST_INFO("RegisterWindow: Registering window %p", static_cast<void*>(window.get()));
  OrvelWindow* registered = window.get();
  windows_.push_back(std::move(window));
  HOST_INFO("RegisterWindow: Total windows now: %zu", windows_.size());
  // Requests counted before a window existed are now posted to this one, one event each. Qt takes
  // ownership of posted events, so they must come from new.
  for (; pendingNewWindows_ > 0; --pendingNewWindows_)
    QCoreApplication::postEvent(registered, new QEvent(kNewWindowEventType));
}

void WindowRegistry::UnregisterWindow(OrvelWindow* window) {
  if (shuttingDown_) return;
  auto it = std::find_if(windows_.begin(), windows_.end(), [window](const auto& w) { return w.get() == window; });
  // A window that was never registered ends up here and changes nothing, so its destruction can't
  // end the application.
  if (it == windows_.end()) {
    HOST_WARNING("UnregisterWindow: Window %p not found in registry", static_cast<void*>(window));
    return;
  }
  // Without release(), erasing the entry would delete a window whose destructor is already
  // running.
  it->release();  // the caller is the window's own destructor
  windows_.erase(it);
  if (windows_.empty()) {
    HOST_INFO("~OrvelWindow: This was the last window - forcing application exit");
    QCoreApplication::exit(0);
  }
}

size_t WindowRegistry::ActiveWindowCount() const {
  return std::count_if(windows_.begin(), windows_.end(), [](const auto& w) { return !w->IsClosing(); });
}

void WindowRegistry::RequestNewWindow() {
  for (const auto& window : windows_) {
    if (!window->IsClosing()) {
      QCoreApplication::postEvent(window.get(), new QEvent(kNewWindowEventType));
      return;
    }
  }
  // The first window does not exist yet; it serves the request once registered.
  ++pendingNewWindows_;
}

// Beside `reference`, unless an open window already stands there (a third
// window asked for by the first would land on the second): then beside that
// one, and so on.
QPoint WindowRegistry::FreeSpotBeside(OrvelWindow* reference, const QRect& work) const {
  QPoint origin = PlaceNewWindow(reference->frameGeometry(), reference->size(), work).origin;
  // The cap on tries stops an endless walk. With 800-wide windows at x = 100 and 1040 on a
  // 1920-wide area, the spot beside the first is the second's, and the spot beside the second is
  // the first's again. When the tries run out, the last spot is used even if it's taken.
  for (size_t tries = 0; tries < windows_.size(); ++tries) {
    const auto taken = std::find_if(windows_.begin(), windows_.end(), [&](const auto& open) {
      return !open->IsClosing() && open->frameGeometry().topLeft() == origin;
    });
    if (taken == windows_.end()) break;
    origin = PlaceNewWindow((*taken)->frameGeometry(), reference->size(), work).origin;
  }
  return origin;
}

OrvelWindow* WindowRegistry::CreateNewWindow(OrvelWindow* reference) {
  HOST_INFO("CreateNewWindow: Creating new window instance");
  try {
    // The local pointer owns the window until it's registered, so a failed start-up or an
    // exception destroys it without touching the list.
    std::unique_ptr<OrvelWindow> window = MakeWindow();
    if (!window || !window->Initialize()) {
      HOST_ERROR("CreateNewWindow: Failed to initialize new window");
      return nullptr;
    }
    if (reference) {
      QScreen* screen = reference->screen() ? reference->screen() : QGuiApplication::primaryScreen();
      // The fixed rectangle serves only when Qt reports no screen at all.
      QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
      // Size and position are set before show(), so the window first appears in its final place.
      window->resize(reference->size());
      window->move(FreeSpotBeside(reference, work));
    }
    window->show();
    OrvelWindow* created = window.get();
    RegisterWindow(std::move(window));
    HOST_INFO("CreateNewWindow: New window created and shown successfully");
    return created;
  } catch (const std::exception& error) {
    // The window being built is gone; the others go on.
    HOST_ERROR("CreateNewWindow: Exception creating new window: %s", error.what());
  } catch (...) {
    HOST_ERROR("CreateNewWindow: Unknown exception creating new window");
  }
  return nullptr;
}

channel::MethodChannelHandler* WindowRegistry::MasterHandler() {
  // A closed master has released its handler: there is no master any more.
  return windows_.empty() ? nullptr : windows_.front()->ChannelHandler();
}

void WindowRegistry::BroadcastEncodableToClientWindows(const std::string& method,
                                                       const toolkit::codec::EncodableValue& value) {
  HOST_INFO("BroadcastEncodableToClientWindows: Broadcasting '%s' to %zu windows", method.c_str(),
            windows_.size());
  // Starts at 1 because entry 0 is the master. Windows without a handler are skipped.
  for (size_t i = 1; i < windows_.size(); ++i) {
    if (auto* handler = windows_[i]->ChannelHandler()) {
      HOST_DEBUG("BroadcastEncodableToClientWindows: Sending to client window %zu", i);
      handler->Invoke(method, value);
    }
  }
}

void WindowRegistry::ShutdownWindowManager() {
  // Both conditions matter: a first call on an empty list must still set the flag, while a
  // repeated call, such as the one from the destructor, does nothing.
  if (shuttingDown_ && windows_.empty()) return;
  HOST_INFO("ShutdownWindowManager: Setting shutdown flag and clearing all windows");
  // Set before any window goes, so that UnregisterWindow returns early and doesn't erase entries
  // from the list being walked.
  shuttingDown_ = true;
  // Resetting one by one fixes the destruction order, which clear() alone doesn't promise.
  for (auto& window : windows_) window.reset();
  windows_.clear();
}

}  // namespace orvel::window
