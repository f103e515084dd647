#pragma once
// Conversions between the channel's codec values and Qt's variants, for the
// handlers that keep what the host sends (track lists, error details) in the
// window's globals. Integers stay qint64/int, texts QString, maps QVariantMap
// (keys as text), lists QVariantList; null is an invalid QVariant.
// Pure functions; any thread.
#include <QVariant>

#include "codec/encodable_value.h"

namespace app {

QVariant toVariant(const toolkit::codec::EncodableValue& value);
toolkit::codec::EncodableValue toEncodable(const QVariant& value);

}  // namespace app
