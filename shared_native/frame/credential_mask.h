#pragma once
// Masks credentials inside any text before it is logged or reported.
//
// Covered forms, anywhere in the text:
//   - user info of a URL:            http://user:pass@host  -> http://***:***@host
//   - secret query or form values:   ?username=u&password=p -> ?username=***&password=***
//     (user, username, pass, password, passwd, pwd, token, access_token,
//      refresh_token, auth, auth_token, api_key, apikey, x-plex-token,
//      deviceauth, passcode, secret; names compared without case)
//   - secret members of JSON text:   {"password":"p","passcode":1234} -> {"password":"***","passcode":"***"}
//   - Xtream stream paths:           /live/u/p/1.ts         -> /live/***/***/1.ts
//     (live, movie, series, timeshift followed by two segments and a third)
// Every log path of the core calls this, so no caller can forget it.
//
// The streaming proxy's lines and the live diagnostic log keep even less of
// a URL (UrlDetail::kOrigin): after the masking above, every run of text
// starting with "http://" or "https://" (any case) up to the next white space
// is cut to scheme, "://" and host[:port].

#include <cstddef>
#include <string>
#include <string_view>

namespace catalog::log {

enum class UrlDetail { kWhole, kOrigin };

std::string mask_credentials(std::string_view text, UrlDetail urls = UrlDetail::kWhole);

// At most `limit` bytes of the masked text. A text is always masked before it
// is cut: a URL cut first may lose the "@" or the third path segment that
// tells its credentials apart, and would then be logged in clear.
std::string masked_prefix(std::string_view text, size_t limit, UrlDetail urls = UrlDetail::kWhole);

}  // namespace catalog::log
