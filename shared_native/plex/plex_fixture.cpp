/*
 * Supplies the header list that tests compare with the one the core builds, and turns C string
 * results into std::string while releasing them.
 */
#include "plex/plex_fixture.h"

namespace plex_testing {

// Kept in ascending name order, because the comparison covers the sequence as well as the values.
HeaderLines expected_plex_headers(const std::string& client_identifier, const std::string& token) {
  return {
      {"Accept", "application/json"},
      {"X-Plex-Client-Identifier", client_identifier},
      {"X-Plex-Device", "PC"},
      {"X-Plex-Drm", "widevine"},
      {"X-Plex-Features", "external-media,indirect-media,hub-style-list"},
      {"X-Plex-Model", "standalone"},
      {"X-Plex-Platform", "Windows"},
      {"X-Plex-Product", "Orvel"},
      {"X-Plex-Provider-Version", "7.2"},
      {"X-Plex-Text-Format", "plain"},
      {"X-Plex-Token", token},
      {"X-Plex-Version", "1.1.0"},
  };
}

std::string take(char* text) {
  if (!text) return "<null>";
  std::string copy(text);
  // Must follow the copy, since the text is gone afterwards.
  zenthra_free_string(text);
  return copy;
}

}  // namespace plex_testing
