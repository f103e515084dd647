#pragma once
// The master window's provider data handed to the client windows through the
// host: the master encodes its provider names, provider details and live
// channels as JSON chunks and sends each to the host ("sendProviderData") in
// parts of at most 1 MiB, 10 ms apart; the host passes every part on to the
// client windows ("providerDataReceived"), where this object puts the parts
// back together in index order, whatever order they arrive in, and loads
// them into the window's catalogue service.
//
// The host asks the master with "providerDataRequested"; the window's
// channel client passes both host calls to `handleMethodCall`. A
// WindowContext service: the window context must outlive it. GUI thread.
#include <functional>
#include <map>
#include <memory>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include "codec/encodable_value.h"
#include "future/future.h"
#include "services/window_data_chunks.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class WindowDataTransfer {
 public:
  static constexpr int kPartGapMs = 10;

  struct Ports {
    // One "sendProviderData" message to the host; completes when it was answered or failed.
    std::function<toolkit::Future<toolkit::Done>(const toolkit::codec::EncodableMap&)> send;
    std::function<bool()> isMaster;
  };

  // Ports default to the window's channel client.
  explicit WindowDataTransfer(toolkit::WindowContext& context);
  ~WindowDataTransfer();
  static WindowDataTransfer& of(toolkit::WindowContext& context);
  void setPorts(Ports ports) { ports_ = std::move(ports); }
  // Runs when a client window first holds its providers, categories and
  // channels (the window's shell shows them); the window's composition sets it.
  void setBasicUiReady(std::function<void()> ready) { basic_ui_ready_ = std::move(ready); }

  void handleMethodCall(const std::string& method, const toolkit::codec::EncodableValue& arguments);
  // Master only: the four chunks, each started without waiting for the one before.
  toolkit::Future<toolkit::Done> sendProviderDataToClients();
  // Client only.
  void handleReceivedDataChunk(const QString& chunkType, const toolkit::codec::EncodableValue& data, bool isFlatBuffer,
                               bool isMultiPart, int partIndex, int totalParts);
  // "providers", "categories" and "channels" once their chunk arrived.
  bool received(const QString& chunkType) const { return received_.value(chunkType, false); }
  bool canShowBasicUI() const;

 private:
  bool isMaster() const;
  toolkit::Future<toolkit::Done> sendDataChunk(const QString& chunkType, const QJsonObject& content);
  void processChunkData(const QString& chunkType, const QByteArray& bytes, bool isFlatBuffer);

  toolkit::WindowContext& context_;
  Ports ports_;
  std::function<void()> basic_ui_ready_;
  bool sending_ = false;
  WindowDataAssembler assembler_;
  QHash<QString, bool> received_{{"providers", false}, {"categories", false}, {"channels", false},
                                 {"series", false},    {"vod", false},        {"epg", false}};
  std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
};

}  // namespace app
