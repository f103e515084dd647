#pragma once
// The one wrapper that every table function runs its body in, so that no
// exception ever crosses the C boundary.
//
//   reporting(fail, body): empties the thread's last error, runs body; an
//     exception records its what() text ("Unknown error" for non-standard
//     ones) and the call returns `fail`.
//   quiet(fail, body): the same without touching the last error, for the
//     families that report only through their results (settings, log sink,
//     database key, proxy and download slots).
//
// The body returns the slot's result type (or void).

#include <exception>
#include <type_traits>
#include <utility>

#include "frame/last_error.h"

namespace vyk::api {

template <typename Fail, typename Body>
auto reporting(Fail fail, Body&& body) noexcept -> decltype(body()) {
  clear_last_error();
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    set_last_error(e.what());
  } catch (...) {
    set_last_error("Unknown error");
  }
  return fail;
}

template <typename Body>
void reporting_void(Body&& body) noexcept {
  clear_last_error();
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& e) {
    set_last_error(e.what());
  } catch (...) {
    set_last_error("Unknown error");
  }
}

template <typename Fail, typename Body>
auto quiet(Fail fail, Body&& body) noexcept -> decltype(body()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fail;
  }
}

template <typename Body>
void quiet_void(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace vyk::api
