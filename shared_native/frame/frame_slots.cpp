// Library start-up and shut-down, the version text, freeing returned memory,
// the last error and URL trimming.
#include <curl/curl.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/version.h"
#include "frame/vyk_functions.h"

namespace {
std::once_flag g_init_once;
std::atomic<bool> g_initialised{false};
}  // namespace

extern "C" int32_t zenthra_init(void) {
  std::call_once(g_init_once, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    sqlite3_initialize();
    g_initialised = true;
  });
  return g_initialised ? 0 : 1;
}

extern "C" void zenthra_shutdown(void) {
  // The one-time guard is not reset: a later zenthra_init answers 1.
  if (g_initialised.exchange(false)) curl_global_cleanup();
}

extern "C" const char* zenthra_version(void) { return zenthra::kVersion; }

extern "C" void zenthra_free_string(void* p) { std::free(p); }

extern "C" const char* zenthra_get_last_error(void) { return vyk::api::last_error_or_null(); }

extern "C" char* zenthra_normalize_url(const char* url) {
  if (!url) return nullptr;
  return vyk::api::quiet<char*>(nullptr, [&]() -> char* {
    std::string_view text(url);
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return vyk::api::copy_to_c_string("");
    text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return vyk::api::copy_to_c_string(std::string(text));
  });
}

extern "C" int64_t catalog_abi_canary(void) { return VYK_ABI_CANARY; }
