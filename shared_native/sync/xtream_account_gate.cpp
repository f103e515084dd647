/*
 * Asks the panel for its login answer and sorts it: no verdict, an unreadable answer, or a
 * refusal. sync_xtream stops on either of the last two and keeps `refused` to tell them apart.
 */
#include "sync/xtream_account_gate.h"

#include "frame/credential_mask.h"
#include "frame/logger.h"
#include "http/xtream_login_check.h"
#include "sync/sync_engine.h"
#include "xtream/url_builders.h"

namespace catalog::sync {

std::optional<AccountVerdict> xtream_account_refusal(http::HttpClient& client, const content::ProviderRecord& row) {
  const std::string url = xtream::login_url(row.url, row.username, row.password);
  const http::HttpResult answer = client.get(url, {}, false, kAccountCheckSeconds);
  if (!answer.error.empty() && answer.status_code == 0) return std::nullopt;
  // Checked before the refusal, so a web page is not searched for the panel's words.
  if (auto unreadable = http::xtream_login_unreadable(answer.status_code, answer.body)) {
    log::warning("The panel's login answer for " + row.name + " is not an account (Status: " +
                     std::to_string(answer.status_code) + ") URL: " + log::mask_credentials(url),
                 kComponent);
    return AccountVerdict{*unreadable, false};
  }
  const auto words = http::xtream_refusal(answer.status_code, answer.body);
  if (!words) return std::nullopt;
  // The login URL carries the user name and password, so it is masked before logging.
  log::warning("The panel refused the account of " + row.name + " (Status: " + std::to_string(answer.status_code) +
                   ") URL: " + log::mask_credentials(url),
               kComponent);
  // Empty words still mean a refusal, just one without a text; only an absent value means none.
  return AccountVerdict{words->empty() ? "Wrong user name or password for " + row.name : *words, true};
}

}  // namespace catalog::sync
