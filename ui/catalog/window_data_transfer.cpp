/*
 * Moves a catalogue from the master window to the client windows as JSON chunks. On a request the
 * master takes a snapshot of its providers and channels, turns it into four chunks and sends each
 * one whole or as a chain of spaced parts. A client checks each message, collects the parts until
 * a chunk is whole, then parses it and writes it into its own catalogue. Both directions enter
 * through handleMethodCall, where the window's role decides which messages count. The arrival
 * flags that processChunkData sets decide when the basic screens can be shown.
 */
#include "catalog/window_data_transfer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "player_channel/player_channel.h"
#include "services/native_app_communication.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

namespace {

const EncodableValue* memberOf(const EncodableMap& map, const char* key) { return map.find(key); }

// A missing member and one of another type both give the fallback, so a malformed message is
// handled like one that leaves the field out.
bool boolMember(const EncodableMap& map, const char* key, bool fallback) {
  const EncodableValue* value = memberOf(map, key);
  const bool* flag = value ? value->get_if<bool>() : nullptr;
  return flag ? *flag : fallback;
}

// The value may arrive as a 32-bit or a 64-bit integer, so both are accepted; any other type gives
// the fallback.
int intMember(const EncodableMap& map, const char* key, int fallback) {
  const EncodableValue* value = memberOf(map, key);
  if (!value) return fallback;
  if (const auto* n = value->get_if<int32_t>()) return *n;
  if (const auto* n = value->get_if<int64_t>()) return static_cast<int>(*n);
  return fallback;
}

std::vector<uint8_t> bytesOf(const QByteArray& data) { return {data.begin(), data.end()}; }

// Null when the window has no catalogue, so callers must check: the master then sends empty lists,
// and a client skips the loading.
catalog::CatalogService* catalogOf(toolkit::WindowContext& context) {
  if (!context.hasService<catalog::CatalogWindow>()) return nullptr;
  return &catalog::CatalogWindow::of(context).service();
}

}  // namespace

WindowDataTransfer::WindowDataTransfer(toolkit::WindowContext& context) : context_(context) {
  toolkit::WindowContext* window = &context;
  // The channel client is looked up at each call and not kept, so the ports follow whatever the
  // window has at that time. Without one, sending counts as done at once, so a chain of parts
  // still reaches its end, and the window counts as master.
  ports_.send = [window](const EncodableMap& message) {
    NativeAppCommunication* host = naCommModel(*window);
    return host ? host->call(player_channel::method::kSendProviderData, message) : Future<Done>::ready(Done{});
  };
  ports_.isMaster = [window] {
    NativeAppCommunication* host = naCommModel(*window);
    return !host || host->isMasterWindow;
  };
}

WindowDataTransfer::~WindowDataTransfer() = default;

WindowDataTransfer& WindowDataTransfer::of(toolkit::WindowContext& context) {
  return context.service<WindowDataTransfer>();
}

// A window whose ports leave isMaster unset is taken for a master, as is one without a channel
// client.
bool WindowDataTransfer::isMaster() const { return !ports_.isMaster || ports_.isMaster(); }

bool WindowDataTransfer::canShowBasicUI() const {
  return received("providers") && received("categories") && received("channels");
}

// The role is asked anew for every call. Requests are acted on only by a master and data only by a
// client, so a master that gets its own chunks back does not load them over its catalogue.
void WindowDataTransfer::handleMethodCall(const std::string& method, const EncodableValue& arguments) {
  const bool master = isMaster();
  logI(QStringLiteral("WindowCommunication: Received method call: %1 (isMasterWindow=%2)")
           .arg(QString::fromStdString(method), master ? QStringLiteral("true") : QStringLiteral("false")));
  if (method == player_channel::event::kProviderDataRequested) {
    if (!master) {
      logI(QStringLiteral("WindowCommunication: Client window ignoring provider data request"));
      return;
    }
    logI(QStringLiteral("WindowCommunication: Master received provider data request - initiating send"));
    sendProviderDataToClients();
    return;
  }
  if (method == player_channel::event::kProviderDataReceived) {
    if (master) {
      logI(QStringLiteral("WindowCommunication: Master window ignoring provider data"));
      return;
    }
    const auto* map = arguments.get_if<EncodableMap>();
    if (!map) {
      logE(QStringLiteral("WindowCommunication: Error handling unknown chunk: not a map"));
      return;
    }
    const EncodableValue* typeValue = memberOf(*map, "chunkType");
    const auto* type = typeValue ? typeValue->get_if<std::string>() : nullptr;
    const EncodableValue* data = memberOf(*map, "chunkData");
    // Missing fields get defaults that the next steps can deal with: no type becomes "unknown", no
    // data becomes an empty value that is refused as not being bytes, and no part fields mean a
    // single part, 0 of 1.
    handleReceivedDataChunk(type ? QString::fromStdString(*type) : QStringLiteral("unknown"), data ? *data : EncodableValue(),
                            boolMember(*map, "isFlatBuffer", false), boolMember(*map, "isMultiPart", false),
                            intMember(*map, "partIndex", 0), intMember(*map, "totalParts", 1));
    return;
  }
  logI(QStringLiteral("WindowCommunication: Unknown method call: ") + QString::fromStdString(method));
}

Future<Done> WindowDataTransfer::sendProviderDataToClients() {
  if (sending_) {
    logI(QStringLiteral("WindowCommunication: Already sending data - skipping duplicate request"));
    return Future<Done>::ready(Done{});
  }
  sending_ = true;
  catalog::CatalogService* service = catalogOf(context_);
  QJsonArray names;
  QJsonObject details;
  QJsonObject chans;
  int providerCount = 0;
  if (service) {
    // Everything is copied into JSON before the first send, so catalogue changes made while the
    // parts are still going out do not mix into this transfer.
    for (const auto& [name, provider] : service->providers()) {
      names.append(name);
      details.insert(name, provider.toJson());
    }
    providerCount = static_cast<int>(names.size());
    for (auto it = service->providerData.chans.cbegin(); it != service->providerData.chans.cend(); ++it) {
      QJsonObject categories;
      for (const auto& [key, channels] : it.value()) {
        QJsonArray list;
        for (const catalog::XChannel& channel : channels) list.append(channel.toJson());
        categories.insert(key, list);
      }
      chans.insert(it.key(), categories);
    }
  }
  // The elements of a braced list are evaluated in order, so "providers" starts first and
  // "channels" last. The categories chunk is always empty but must still go out: a client's
  // canShowBasicUI() waits for its arrival.
  const Future<Done> sends[] = {
      sendDataChunk("providers", QJsonObject{{"providerKeys", names}, {"providerCount", providerCount}}),
      sendDataChunk("providerDetails", details),
      sendDataChunk("categories", QJsonObject{{"catsCount", 0}, {"cats", QJsonObject{}}}),
      sendDataChunk("channels", QJsonObject{{"chansCount", static_cast<int>(chans.size())}, {"chans", chans}}),
  };
  logI(QStringLiteral("WindowCommunication: All provider data chunks sent to clients"));
  sending_ = false;
  // Completes once every chunk's last part went out.
  auto left = std::make_shared<int>(4);
  // A failed send counts down just like a successful one, so the returned future completes without
  // an error even if chunks were lost. The counter must start at the number of entries in `sends`:
  // higher and the future would never complete, lower and it would complete early.
  Promise<Done> all;
  for (const auto& send : sends) {
    send.then(nullptr, [left, all](const Done&) {
      if (--*left == 0) all.complete(Done{});
    }, [left, all](const toolkit::FutureError&) {
      if (--*left == 0) all.complete(Done{});
    });
  }
  return all.future();
}

// Sends one chunk, and the limit itself still fits a single message: 1048576 bytes go whole, while
// 1048577 become parts of 1048576 and 1. A single message has no part fields, and the receiver
// relies on its defaults for them.
Future<Done> WindowDataTransfer::sendDataChunk(const QString& chunkType, const QJsonObject& content) {
  const QByteArray bytes = QJsonDocument(content).toJson(QJsonDocument::Compact);
  if (bytes.size() <= kWindowDataPartBytes) {
    if (chunkType.isEmpty()) {
      logE(QStringLiteral("WindowCommunication: chunkType is empty!"));
      return Future<Done>::ready(Done{});
    }
    if (bytes.isEmpty()) {
      logE(QStringLiteral("WindowCommunication: chunkBytes is empty!"));
      return Future<Done>::ready(Done{});
    }
    return ports_.send(EncodableMap{{"chunkType", chunkType.toStdString()},
                                    {"chunkData", bytesOf(bytes)},
                                    {"isFlatBuffer", false},
                                    {"isMultiPart", false}});
  }
  auto parts = std::make_shared<std::vector<QByteArray>>(splitWindowDataChunk(bytes));
  logI(QStringLiteral("WindowCommunication: %1 is large (%2 bytes), splitting into %3 parts")
           .arg(chunkType)
           .arg(bytes.size())
           .arg(parts->size()));
  // One part, then 10 ms, then the next: the host and the clients get
  // their turn between parts of a large chunk.
  Promise<Done> finished;
  // The step lives on the heap because it must call itself after this method has returned.
  auto sendPart = std::make_shared<std::function<void(size_t)>>();
  // The continuations use `this`, so they are tied to an object that the transfer owns and that
  // goes away with it.
  QObject* guard = guard_.get();
  // The function holds only a weak pointer to itself; a strong one would be a cycle that never
  // frees the function or the parts.
  std::weak_ptr<std::function<void(size_t)>> self = sendPart;
  *sendPart = [this, parts, chunkType, finished, guard, self](size_t index) {
    const int total = static_cast<int>(parts->size());
    EncodableMap message{{"chunkType", chunkType.toStdString()},
                         {"chunkData", bytesOf((*parts)[index])},
                         {"isFlatBuffer", false},
                         {"isMultiPart", true},
                         {"partIndex", static_cast<int32_t>(index)},
                         {"totalParts", static_cast<int32_t>(total)}};
    // A strong pointer for the continuations below: once sendDataChunk has returned, they alone
    // keep the step alive until the next part. Without it the chain would stop after the first
    // part.
    auto next = self.lock();
    ports_.send(message).then(guard, [this, index, total, next, finished, guard](const Done&) {
      context_.clock().singleShot(toolkit::Millis(kPartGapMs), guard, [index, total, next, finished] {
        // With three parts, index 2 gives 2 + 1 >= 3 and ends the chain, so the future completes
        // one gap after the last answer.
        if (static_cast<int>(index) + 1 >= total) return finished.complete(Done{});
        (*next)(index + 1);
      });
    }, [chunkType, index, total, next, finished, guard, this](const toolkit::FutureError& error) {
      // A failed part is logged and not sent again. The chain goes on after the same gap, so
      // `finished` always reports success and says nothing about whether the clients can complete
      // the chunk.
      logE(QStringLiteral("WindowCommunication: Failed to send part %1 of %2: ").arg(index + 1).arg(chunkType) +
           QString::fromStdString(error.message));
      context_.clock().singleShot(toolkit::Millis(kPartGapMs), guard, [index, total, next, finished] {
        if (static_cast<int>(index) + 1 >= total) return finished.complete(Done{});
        (*next)(index + 1);
      });
    });
  };
  // Each step's pending continuation holds the chain; none is left once the
  // last part went out or the transfer is gone.
  (*sendPart)(0);
  return finished.future();
}

// Takes one message of a chunk and passes the chunk on once its bytes are complete. A message that
// is not multi-part goes straight to processChunkData, and its part numbers are not looked at.
void WindowDataTransfer::handleReceivedDataChunk(const QString& chunkType, const EncodableValue& data,
                                                 bool isFlatBuffer, bool isMultiPart, int partIndex, int totalParts) {
  const auto* bytes = data.get_if<std::vector<uint8_t>>();
  if (!bytes) {
    logE(QStringLiteral("WindowCommunication: Error handling %1 chunk: the data is not a byte array").arg(chunkType));
    return;
  }
  const QByteArray part(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  if (!isMultiPart) return processChunkData(chunkType, part, isFlatBuffer);
  // Valid indexes run from 0 to totalParts - 1. The check comes before the assembler, so a bad
  // index, such as 7 of 3, leaves the parts already collected as they were.
  if (totalParts < 1 || partIndex < 0 || partIndex >= totalParts) {
    logE(QStringLiteral("WindowCommunication: Error handling %1 chunk: part %2 of %3 is outside the buffer")
             .arg(chunkType)
             .arg(partIndex)
             .arg(totalParts));
    return;
  }
  if (!assembler_.pending(chunkType)) {
    logI(QStringLiteral("WindowCommunication: Starting multi-part assembly for %1 (%2 parts)").arg(chunkType).arg(totalParts));
  }
  logI(QStringLiteral("WindowCommunication: Received part %1/%2 for %3").arg(partIndex + 1).arg(totalParts).arg(chunkType));
  // Holds no value until the last missing part is in, whichever index that is.
  const std::optional<QByteArray> whole = assembler_.addPart(chunkType, partIndex, totalParts, part);
  if (!whole) {
    logI(QStringLiteral("WindowCommunication: Waiting for more parts of %1...").arg(chunkType));
    return;
  }
  logI(QStringLiteral("WindowCommunication: Assembled %1 from %2 parts (%3 bytes total)")
           .arg(chunkType)
           .arg(totalParts)
           .arg(whole->size()));
  // The encoding flag is taken from the message that completed the chunk; those of the earlier
  // parts are not compared with it.
  processChunkData(chunkType, *whole, isFlatBuffer);
}

// Parses a complete chunk and applies it by type. Chunks that cannot be decoded return before any
// arrival flag is set, so they never bring the basic screens closer.
void WindowDataTransfer::processChunkData(const QString& chunkType, const QByteArray& bytes, bool isFlatBuffer) {
  if (isFlatBuffer) {
    logW(QStringLiteral("WindowCommunication: Received FlatBuffer chunk but FlatBuffers are disabled. Cannot decode %1.")
             .arg(chunkType));
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  // Valid JSON is not enough: an array at the top level parses without error but is refused here,
  // because every chunk is an object.
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    logE(QStringLiteral("WindowCommunication: Error handling %1 chunk: ").arg(chunkType) + error.errorString());
    return;
  }
  const QJsonObject content = document.object();
  catalog::CatalogService* service = catalogOf(context_);
  // Only notes the arrival; the names and count are not stored, as the providers themselves come
  // with "providerDetails".
  if (chunkType == "providers") {
    logI(QStringLiteral("WindowCommunication: Received providers chunk (%1 providers)")
             .arg(content.value("providerCount").toInt(0)));
    received_["providers"] = true;
  } else if (chunkType == "providerDetails") {
    if (!service) return;
    // The names are copied first because removeProvider changes the very list that the loop would
    // be walking. All old providers go, so one that the master no longer has does not stay behind.
    QStringList old;
    for (const auto& entry : service->providers()) old << entry.first;
    for (const QString& name : old) service->removeProvider(name);
    for (auto it = content.constBegin(); it != content.constEnd(); ++it) {
      // Caught per provider, so one bad entry costs only itself and the rest still load.
      try {
        catalog::Provider provider = catalog::Provider::fromJson(it.value().toObject());
        // The key of the chunk decides the name, even if the details inside carry another one.
        provider.providerDetail.name = it.key();
        service->putProvider(provider.providerDetail);
      } catch (const std::exception& e) {
        logE(QStringLiteral("WindowCommunication: Error loading provider %1: ").arg(it.key()) + QString::fromUtf8(e.what()));
      }
    }
  } else if (chunkType == "categories") {
    received_["categories"] = true;
    logI(QStringLiteral("WindowCommunication: Ignoring legacy categories chunk (CatalogIsolate now owns TV categories)."));
  } else if (chunkType == "channels") {
    const QJsonObject chans = content.value("chans").toObject();
    // Built aside and moved in as a whole at the end: the catalogue never holds half a chunk, and
    // a provider missing from the chunk loses the channels it had.
    QHash<QString, catalog::ChannelsByCategory> loaded;
    for (auto provider = chans.constBegin(); provider != chans.constEnd(); ++provider) {
      if (!provider.value().isObject()) continue;
      catalog::ChannelsByCategory categories;
      const QJsonObject byKey = provider.value().toObject();
      for (auto category = byKey.constBegin(); category != byKey.constEnd(); ++category) {
        if (!category.value().isArray()) continue;
        QList<catalog::XChannel> channels;
        for (const QJsonValue& item : category.value().toArray()) {
          if (!item.isObject()) continue;
          try {
            channels << catalog::XChannel::fromJson(item.toObject());
          } catch (const std::exception& e) {
            logE(QStringLiteral("WindowCommunication: Error loading a channel of %1: ").arg(provider.key()) +
                 QString::fromUtf8(e.what()));
          }
        }
        // Empty lists are left out at both levels: a category whose items were all skipped is not
        // added, and a provider left without categories gets no entry in the map.
        if (!channels.isEmpty()) categories.emplace_back(category.key(), channels);
      }
      if (!categories.empty()) loaded.insert(provider.key(), std::move(categories));
    }
    if (service) service->providerData.chans = std::move(loaded);
    // Set even when the window has no catalogue or the list came out empty: the flag tells that
    // the chunk arrived, not that there are channels.
    received_["channels"] = true;
    if (canShowBasicUI()) {
      logI(QStringLiteral("WindowCommunication: Client window ready for list_levels!"));
      if (basic_ui_ready_) basic_ui_ready_();
    }
  } else {
    logW(QStringLiteral("WindowCommunication: Unknown chunk type: ") + chunkType);
  }
}

}  // namespace app
