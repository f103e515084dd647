#pragma once
// The TLS trust set-up shared by every libcurl handle of the core: the CA
// bundle configured through the table, or the system's default trust store.

#include <string>

typedef void CURL;

namespace catalog::http {

void set_ca_bundle(const std::string& path);  // empty: back to the system default
std::string ca_bundle();
void apply_ca_bundle(CURL* handle);

}  // namespace catalog::http
