#pragma once
// Xtream-style URLs from a provider's details, and the panel account test
// of the provider forms. The URL builders ask the core (they are quick and
// local); the account data is a network request and runs off the GUI
// thread. Static functions; GUI thread (futures complete there).
#include <QJsonObject>
#include <QString>

#include "future/future.h"
#include "records/provider_details.h"
#include "records/xstream.h"

namespace app::catalog {

class XStreamUtils {
 public:
  // The normalised server URL + "/series/" + user + "/" + password, both
  // URI-component encoded; callers append "/<episode id>.<extension>".
  static QString getStreamURLBase(const ProviderDetails& provider);
  // The item's own link when it has one; else the core's movie or series
  // URL ("series" when the stream type is "series" in any case). Empty when
  // the core cannot build one.
  static QString buildStreamUrl(const ProviderDetails& provider, const XStream& item);
  // The panel's account object, or {"caught_error": text}; never fails.
  static toolkit::Future<QJsonObject> getProviderBasics(const ProviderDetails& provider);
  // Empty when the panel answers, else a message for the user. Fails only
  // when "caught_error" is not a text.
  static toolkit::Future<QString> testProviderWorking(const ProviderDetails& provider);

  // The account test's message for an error text.
  static QString messageForError(const QString& error);
};

// encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
QString encodeUriComponent(const QString& text);

}  // namespace app::catalog
