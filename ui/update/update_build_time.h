#pragma once
// The update check's pure rules: reading a build time in any of the forms
// the update site and the build may write, the build-time file's address for
// an update channel, and the update site named by the environment. No I/O.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QUrl>

namespace app {

// A build time as a UTC instant, tried in this order: the Unix date
// command's form ("Sun Jan 18 14:42:20 UTC 2026", one or two blanks before a
// one-digit day), ISO 8601 (a time without a zone is local time), then 10
// digits as seconds or 13 digits as milliseconds since the epoch. Nothing
// for any other text.
std::optional<QDateTime> parseCustomDateTimeString(const QString& text);

// "_beta" for the channel "beta" (exactly), else "" (the stable channel).
QString updateChannelSuffix(const QString& channel);

// Whether the update site's files may be fetched from `url`: https with a
// host, or plain http to this machine's own loopback (127.0.0.0/8, ::1,
// "localhost"), which never leaves it; any other http is refused.
bool isAllowedUpdateAddress(const QUrl& url);

// The update site: an allowed address (above) without credentials, query or
// fragment, and without a trailing "/". `error` says why a text is refused;
// empty text is "no site".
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

// base + "/tv" + suffix + ".exe?time=" + `localTime` ("yyyy-MM-dd
// HH:mm:ss.zzz", percent-encoded). The path keeps the site's one name for
// the installer whatever its kind; what it holds is read from its bytes.
QString installerUrl(const QString& base, const QString& channel, const QDateTime& localTime);
// The installer's SHA-256 beside it: base + "/tv" + suffix + ".exe.sha256",
// with the same "time=" query so no cache between answers an old digest.
QString installerDigestUrl(const QString& base, const QString& channel, const QDateTime& localTime);

// An instant as local time, "yyyy-MM-dd HH:mm:ss.zzz".
QString updateTimeText(const QDateTime& instant);

}  // namespace app
