#pragma once
// The TLS trust set-up shared by every libcurl handle of the core: the CA
// bundle configured through the table, or the system's default trust store.
//
// The path is one process-wide text guarded by its own mutex; it lives until
// process exit. Every part of the core that makes an easy handle passes it
// through apply_ca_bundle (or apply_transfer_policy, which calls it) before
// the transfer, so a change reaches pooled handles at their next lending.
// set_ca_bundle also hands the path to the error reporter, which sends its
// reports with the same trust.

#include <string>

typedef void CURL;

namespace catalog::http {

void set_ca_bundle(const std::string& path);  // empty: back to the system default
std::string ca_bundle();

// set_ca_bundle plus the info line of component "HttpClientTLS" that tells
// whether the file exists and its size (or why its state cannot be read).
void configure_ca_bundle(const std::string& path);

// Sets CURLOPT_CAINFO to the configured path, if any. Debug lines only.
void apply_ca_bundle(CURL* handle);

}  // namespace catalog::http
