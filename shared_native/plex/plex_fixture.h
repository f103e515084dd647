#pragma once
// The Plex fixture pair (testing/plex_fixture.h) as the core's own tests use
// it: the account service handed the core's CA setter directly, the header
// set the core sends, and table results taken and released.
#include <string>

#include "frame/vyk_functions.h"
#include "support/plex_fixture.h"

namespace plex_testing {

// The account service with its CA given to the core's slot directly.
class CorePlexAccountService : public PlexAccountService {
 public:
  CorePlexAccountService()
      : PlexAccountService([](const std::string& ca_file) { catalog_http_set_ca_bundle(ca_file.c_str()); }) {}
};

HeaderLines expected_plex_headers(const std::string& client_identifier, const std::string& token);
// The text of a table result, released; "<null>" for null.
std::string take(char* text);

}  // namespace plex_testing
