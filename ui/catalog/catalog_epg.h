#pragma once
// The guide's four programme lookups: the programme airing at a moment (else
// the next one) and the programme that ended last by a moment, asked by guide
// channel id or by channel. They read the client's guide windows (batched and
// cached there) and answer none when there is no client, no guide id or no
// such programme. The picking rules are pure and usable on their own.
// GUI thread only; the client must outlive the futures.
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "future/future.h"
#include "records/epg_records.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app::catalog {

class CatalogClient;

// The window's client once its catalogue has started, else null.
CatalogClient* guideClientOf(toolkit::WindowContext& context);

// Start <= at < end, first in list order; else the earliest one starting
// after `at`.
std::optional<EpgProg> programAtIn(QList<EpgEventDto> events, qint64 atSecs);
// The latest end <= at; equal ends keep the first in list order.
std::optional<EpgProg> previousProgramIn(const QList<EpgEventDto>& events, qint64 atSecs);

toolkit::Future<std::optional<EpgProg>> catalogGetProgramAtByEpgId(CatalogClient* client, const QString& epgChannelId,
                                                                   const QDateTime& at);
toolkit::Future<std::optional<EpgProg>> catalogGetProgramAt(CatalogClient* client, const XChannel& channel,
                                                            const QDateTime& at);
toolkit::Future<std::optional<EpgProg>> catalogGetPreviousProgramByEpgId(CatalogClient* client,
                                                                         const QString& epgChannelId,
                                                                         const QDateTime& at);
toolkit::Future<std::optional<EpgProg>> catalogGetPreviousProgram(CatalogClient* client, const XChannel& channel,
                                                                  const QDateTime& at);

}  // namespace app::catalog
