#pragma once
// The web console's files built into the library: the page shell, its script,
// its stylesheet and the Vue framework it runs on. The bytes are constant
// data of the library (generated at build time from the source files and the
// fetched framework), so every view stays valid for the whole process.
// Thread-safe: the table is built once and only read afterwards.

#include <cstdint>
#include <optional>
#include <string_view>

namespace catalog::api {

struct EmbeddedFile {
  const uint8_t* data = nullptr;
  const char* mime_type = nullptr;
  uint64_t size = 0;
};

// Exact, case-sensitive lookup by file name ("index.html", "app.js",
// "styles.css", "vue.global.prod.js").
std::optional<EmbeddedFile> get_embedded_file(std::string_view name);

}  // namespace catalog::api
