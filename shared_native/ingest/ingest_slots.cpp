// Table functions of the catalogue ingests: argument conversion and one call
// of the store each; failures become the thread's last error.
#include <cstring>
#include <string>

#include "content/content_store.h"
#include "content/slot_support.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "http/url_fetch.h"
#include "parsers/json_document.h"

using catalog::content::ContentStore;
using vyk::api::reporting_void;

namespace {
// Text slots: a negative length measures to the NUL.
template <typename Ingest>
void ingest_text(void* content, const char* data, int32_t len, Ingest ingest) {
  // A null store or text returns before reporting_void is reached, so nothing is ingested and no
  // error is reported for it.
  if (!content || !data) return;
  // With len -1 the text "[]" becomes a view of 2 bytes. A buffer without a closing NUL must
  // therefore come with its real length. The view borrows the caller's memory, which has to stay
  // valid until the slot returns.
  const std::string_view text = catalog::parsers::c_text(data, len);
  reporting_void([&] { ingest(*catalog::content::as_store(content), text.data(), text.size()); });
}

// URL slots: the body of a completed download goes to the text ingest; a
// failed download has logged its own line and ingests nothing.
template <typename Ingest>
void ingest_download(void* content, const char* url, Ingest ingest) {
  if (!content || !url) return;
  reporting_void([&] {
    std::string body;
    // The whole body is collected in memory before the store is called, so a download that breaks
    // off halfway never reaches an ingest.
    if (!catalog::http::download_to_string(url, body)) return;
    ingest(*catalog::content::as_store(content), body.data(), body.size());
  });
}

// File slots: only the path is handed on and the store does the reading. That happens inside
// reporting_void, so a file that cannot be opened ends up as the thread's last error instead of an
// exception crossing the C boundary.
template <typename Ingest>
void ingest_file(void* content, const char* path, Ingest ingest) {
  if (!content || !path) return;
  reporting_void([&] { ingest(*catalog::content::as_store(content), std::string(path)); });
}
}  // namespace

// Both macros expand to a lambda that captures by reference and takes provider_id from the
// enclosing function, so they work only where a parameter of that name is in scope. The lambda
// drops whatever the member returns.
#define TEXT_INGEST(member) [&](ContentStore& s, const char* d, size_t n) { s.member(provider_id, d, n); }
#define FILE_INGEST(member) [&](ContentStore& s, const std::string& p) { s.member(provider_id, p); }

extern "C" void catalog_content_ingest_m3u(void* content, int64_t provider_id, const char* data, int32_t len) {
  ingest_text(content, data, len, TEXT_INGEST(ingest_m3u));
}
extern "C" void catalog_content_ingest_m3u_from_file(void* content, int64_t provider_id, const char* path) {
  ingest_file(content, path, FILE_INGEST(ingest_m3u_from_file));
}
// The downloaded body takes the same path as the text slot. A gzip playlist needs no step here,
// because ingest_m3u looks for gzip data itself.
extern "C" void catalog_content_ingest_m3u_from_url(void* content, int64_t provider_id, const char* url) {
  ingest_download(content, url, TEXT_INGEST(ingest_m3u));
}

extern "C" void catalog_content_ingest_hdhomerun_lineup(void* content, int64_t provider_id, const char* data,
                                                        int32_t len) {
  // The row count that the store returns is lost in the lambda, so a caller learns of a failure
  // only from the last error.
  ingest_text(content, data, len, TEXT_INGEST(ingest_hdhomerun_lineup));
}
extern "C" void catalog_content_ingest_hdhomerun_lineup_from_url(void* content, int64_t provider_id, const char* url) {
  // This slot calls the store's own URL method instead of ingest_download. The null check has to
  // come first, because the method takes a std::string and building one from a null pointer is
  // undefined.
  if (!content || !url) return;
  reporting_void([&] { catalog::content::as_store(content)->ingest_hdhomerun_lineup_from_url(provider_id, url); });
}
extern "C" void catalog_content_ingest_hdhomerun_lineup_from_file(void* content, int64_t provider_id,
                                                                  const char* path) {
  ingest_file(content, path, FILE_INGEST(ingest_hdhomerun_lineup_from_file));
}

extern "C" void catalog_content_ingest_xtream_live(void* content, int64_t provider_id, const char* json, int32_t len) {
  ingest_text(content, json, len, TEXT_INGEST(ingest_xtream_live));
}
extern "C" void catalog_content_ingest_xtream_vod(void* content, int64_t provider_id, const char* json, int32_t len) {
  ingest_text(content, json, len, TEXT_INGEST(ingest_xtream_vod));
}
extern "C" void catalog_content_ingest_xtream_series(void* content, int64_t provider_id, const char* json,
                                                     int32_t len) {
  ingest_text(content, json, len, TEXT_INGEST(ingest_xtream_series));
}
extern "C" void catalog_content_ingest_xtream_categories(void* content, int64_t provider_id, const char* kind,
                                                         const char* json, int32_t len) {
  // The helper checks only the store and the text, so kind is tested here. A null kind ends the
  // call without an error.
  if (!kind) return;
  // Written out by hand because TEXT_INGEST passes no argument between provider_id and the data,
  // and this method needs kind there.
  ingest_text(content, json, len,
              [&](ContentStore& s, const char* d, size_t n) { s.ingest_xtream_categories(provider_id, kind, d, n); });
}

extern "C" void catalog_content_ingest_xtream_categories_from_file(void* content, int64_t provider_id, const char* kind,
                                                                   const char* path) {
  if (!kind) return;
  ingest_file(content, path, [&](ContentStore& s, const std::string& p) {
    s.ingest_xtream_categories_from_file(provider_id, kind, p);
  });
}
extern "C" void catalog_content_ingest_xtream_categories_from_url(void* content, int64_t provider_id, const char* kind,
                                                                  const char* url) {
  // Tested before the helper runs, so a null kind starts no download.
  if (!kind) return;
  ingest_download(content, url, [&](ContentStore& s, const char* d, size_t n) {
    s.ingest_xtream_categories(provider_id, kind, d, n);
  });
}
extern "C" void catalog_content_ingest_xtream_live_from_file(void* content, int64_t provider_id, const char* path) {
  ingest_file(content, path, FILE_INGEST(ingest_xtream_live_from_file));
}
extern "C" void catalog_content_ingest_xtream_live_from_url(void* content, int64_t provider_id, const char* url) {
  ingest_download(content, url, TEXT_INGEST(ingest_xtream_live));
}
extern "C" void catalog_content_ingest_xtream_vod_from_file(void* content, int64_t provider_id, const char* path) {
  ingest_file(content, path, FILE_INGEST(ingest_xtream_vod_from_file));
}
extern "C" void catalog_content_ingest_xtream_vod_from_url(void* content, int64_t provider_id, const char* url) {
  ingest_download(content, url, TEXT_INGEST(ingest_xtream_vod));
}
extern "C" void catalog_content_ingest_xtream_series_from_file(void* content, int64_t provider_id, const char* path) {
  ingest_file(content, path, FILE_INGEST(ingest_xtream_series_from_file));
}
extern "C" void catalog_content_ingest_xtream_series_from_url(void* content, int64_t provider_id, const char* url) {
  ingest_download(content, url, TEXT_INGEST(ingest_xtream_series));
}
