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

#include <string>
#include <string_view>

namespace catalog::log {

std::string mask_credentials(std::string_view text);

}  // namespace catalog::log
