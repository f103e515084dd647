/*
 * Converts codec values to Qt variants and back by testing the held type and recursing into lists
 * and maps. A type without a case of its own becomes an invalid variant in toVariant and text in
 * toEncodable.
 */
#include "utils/codec_variant.h"

#include <QVariantList>
#include <QVariantMap>

namespace app {

using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

QVariant toVariant(const EncodableValue& value) {
  if (auto* b = value.get_if<bool>()) return *b;
  if (auto* i = value.get_if<int32_t>()) return *i;
  // Stored as qint64 so that the variant's type is LongLong, which toEncodable turns back into
  // int64_t.
  if (auto* l = value.get_if<int64_t>()) return QVariant::fromValue<qint64>(*l);
  if (auto* d = value.get_if<double>()) return *d;
  if (auto* s = value.get_if<std::string>()) return QString::fromStdString(*s);
  if (auto* bytes = value.get_if<std::vector<uint8_t>>())
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<int>(bytes->size()));
  if (auto* list = value.get_if<EncodableList>()) {
    QVariantList out;
    for (const auto& item : *list) out.append(toVariant(item));
    return out;
  }
  if (auto* map = value.get_if<EncodableMap>()) {
    QVariantMap out;
    for (const auto& [key, item] : map->entries()) {
      // An integer key 5 becomes "5"; if the map also has the text key "5", the later entry
      // replaces the earlier one.
      const QVariant k = toVariant(key);
      out.insert(k.toString(), toVariant(item));
    }
    return out;
  }
  return {};
}

EncodableValue toEncodable(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int: return int32_t{value.toInt()};
    case QMetaType::LongLong:
    // An unsigned 32-bit value can exceed int32_t, such as 3000000000, so it takes the 64-bit
    // form.
    case QMetaType::UInt:
    case QMetaType::ULongLong: return int64_t{value.toLongLong()};
    case QMetaType::Double: return value.toDouble();
    case QMetaType::QVariantList: {
      EncodableList out;
      for (const auto& item : value.toList()) out.push_back(toEncodable(item));
      return out;
    }
    case QMetaType::QVariantMap: {
      EncodableMap out;
      // Kept in a local because two calls of toMap() would give begin and end iterators of
      // different temporaries.
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) out.set(it.key().toStdString(), toEncodable(it.value()));
      return out;
    }
    default: return value.toString().toStdString();
  }
}

}  // namespace app
