#pragma once
// Whether a panel accepts a user name and password.
//
// Panels answer player_api.php with 200 also for bad credentials (then with
// "auth":0 in user_info), and some refuse HEAD, so the check GETs the account
// document and reads the panel's own verdict.

#include <optional>
#include <string>

namespace catalog::http {

// GET <normalised server>player_api.php?username=..&password=.. (30 s limit):
// true exactly when the answer is 2xx JSON whose user_info.auth is 1 (as a
// number, the text "1" or true).
bool check_xtream_login(const std::string& server, const std::string& username, const std::string& password);

// The verdict on an account document alone.
bool xtream_account_authorised(const std::string& json);

// Whether a login answer refuses the account: a 401 or 403, or a JSON
// object whose user_info.auth is 0 (as a number, the text "0" or false), or
// one with no user_info that carries an "error" text. Nothing when it does
// not; otherwise the panel's own words (user_info.message, else a top-level
// "message" or "error" text), empty when it gives none.
std::optional<std::string> xtream_refusal(int status, const std::string& body);

// Why a 2xx login answer says nothing about the account: a web page (a
// captive portal, a panel's error page) or JSON cut short. Nothing when it
// is a JSON object, or the status is not 2xx.
std::optional<std::string> xtream_login_unreadable(int status, const std::string& body);

}  // namespace catalog::http
