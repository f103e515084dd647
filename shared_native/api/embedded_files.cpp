/*
 * Maps the console's file names to their built-in bytes, MIME types and sizes, so a lookup hands
 * out a small record instead of copying file contents.
 */
#include "api/embedded_files.h"

#include <string>
#include <unordered_map>

#include "api/embedded_console_data.h"

namespace catalog::api {

namespace {

using Table = std::unordered_map<std::string, EmbeddedFile>;

const Table& table() {
  // Built on first use; the bytes themselves are static data.
  static const Table files = {
      {"index.html", {console_data::index_html, "text/html", console_data::index_html_size}},
      {"app.js", {console_data::app_js, "application/javascript", console_data::app_js_size}},
      {"styles.css", {console_data::styles_css, "text/css", console_data::styles_css_size}},
      {"vue.global.prod.js",
       {console_data::vue_global_prod_js, "application/javascript", console_data::vue_global_prod_js_size}},
  };
  return files;
}

}  // namespace

std::optional<EmbeddedFile> get_embedded_file(std::string_view name) {
  const auto& files = table();
  // The table is keyed by std::string, so the view is copied for the search; an unknown name gives
  // nullopt.
  auto found = files.find(std::string(name));
  if (found == files.end()) return std::nullopt;
  return found->second;
}

}  // namespace catalog::api
