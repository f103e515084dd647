#pragma once
// Bytes of the built-in console files; defined by sources that the build
// generates from shared_native/api/web_console/ and the fetched Vue build.

#include <cstdint>

namespace catalog::api::console_data {

extern const uint8_t index_html[];
extern const uint64_t index_html_size;
extern const uint8_t app_js[];
extern const uint64_t app_js_size;
extern const uint8_t styles_css[];
extern const uint64_t styles_css_size;
extern const uint8_t vue_global_prod_js[];
extern const uint64_t vue_global_prod_js_size;

}  // namespace catalog::api::console_data
