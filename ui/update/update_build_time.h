#pragma once
// The update check's pure rules: reading a build time in any of the forms
// the update site and the build may write, the build-time file's address for
// an update channel, and the update site named by the environment. No I/O.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

namespace app {

// A build time as a UTC instant, tried in this order: the Unix date
// command's form ("Sun Jan 18 14:42:20 UTC 2026", one or two blanks before a
// one-digit day), ISO 8601 (a time without a zone is local time), then 10
// digits as seconds or 13 digits as milliseconds since the epoch. Nothing
// for any other text.
std::optional<QDateTime> parseCustomDateTimeString(const QString& text);

// "_beta" for the channel "beta" (exactly), else "" (the stable channel).
QString updateChannelSuffix(const QString& channel);

// The update site: an https address with a host, without a trailing "/".
// `error` says why a text is refused; empty text is "no site".
struct UpdateSite {
  QString base;
  QString error;
  bool configured() const { return !base.isEmpty(); }
};
UpdateSite updateSiteFrom(const QString& text);
// From the ORVEL_UPDATE_SITE environment variable (unset: no site).
UpdateSite updateSiteFromEnvironment();

// base + "/tv_apk_build_time" + suffix + ".txt?cache_bust=" + nowMs.
QString buildTimeFileUrl(const QString& base, const QString& channel, int64_t nowMs);

// An instant as local time, "yyyy-MM-dd HH:mm:ss.zzz".
QString updateTimeText(const QDateTime& instant);

}  // namespace app
