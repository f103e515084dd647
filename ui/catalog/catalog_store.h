#pragma once
// What the catalog service asks of the core's stores, through the window's
// background worker: the provider rows, favourites, hidden flags and the
// settings that hold the sorting switches.
//
// Reads fail their future when the worker could not answer, so a failure is
// never mistaken for an empty store. `syncProviders` completes only when the
// core has written the list and fails when it did not. The hidden-flag and
// pruning writes are handed over in call order and report nothing.
//
// `WorkerCatalogStore` is the window's real one; tests may give their own.
// GUI thread only.
#include <cstdint>

#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app::catalog {

class CatalogStore {
 public:
  virtual ~CatalogStore() = default;
  // The worker runs and has opened its stores.
  virtual bool workerReady() const = 0;
  virtual toolkit::Future<QVariantList> listProviders() = 0;
  virtual toolkit::Future<toolkit::Done> syncProviders(const QString& providersJson) = 0;
  virtual toolkit::Future<std::int64_t> getProviderId(const QString& name) = 0;  // -1 when unknown
  virtual void pruneProvider(std::int64_t providerId) = 0;
  virtual void setItemHidden(std::int64_t providerId, std::int64_t streamId, bool hidden) = 0;
  virtual void setCategoryHidden(std::int64_t providerId, const QString& type, const QString& name, bool hidden) = 0;
  virtual toolkit::Future<QVariantList> getLiveFavorites() = 0;
  // Adds the live channel to the core's favourites, or removes it.
  virtual toolkit::Future<toolkit::Done> setLiveFavorite(std::int64_t providerId, std::int64_t streamId,
                                                         const QString& name, const QString& logo, bool favourite) = 0;
  virtual toolkit::Future<bool> getBoolSetting(const QString& key, bool fallback) = 0;
  virtual toolkit::Future<toolkit::Done> setSetting(const QString& key, const QString& value) = 0;
  // The content store's guide coverage document.
  virtual toolkit::Future<QJsonObject> epgCoverage() = 0;
};

// Over the window's NativeWorker (and its content store facade).
class WorkerCatalogStore : public CatalogStore {
 public:
  explicit WorkerCatalogStore(toolkit::WindowContext& context);
  bool workerReady() const override;
  toolkit::Future<QVariantList> listProviders() override;
  toolkit::Future<toolkit::Done> syncProviders(const QString& providersJson) override;
  toolkit::Future<std::int64_t> getProviderId(const QString& name) override;
  void pruneProvider(std::int64_t providerId) override;
  void setItemHidden(std::int64_t providerId, std::int64_t streamId, bool hidden) override;
  void setCategoryHidden(std::int64_t providerId, const QString& type, const QString& name, bool hidden) override;
  toolkit::Future<QVariantList> getLiveFavorites() override;
  toolkit::Future<toolkit::Done> setLiveFavorite(std::int64_t providerId, std::int64_t streamId, const QString& name,
                                                 const QString& logo, bool favourite) override;
  toolkit::Future<bool> getBoolSetting(const QString& key, bool fallback) override;
  toolkit::Future<toolkit::Done> setSetting(const QString& key, const QString& value) override;
  toolkit::Future<QJsonObject> epgCoverage() override;

 private:
  toolkit::WindowContext& context_;
};

}  // namespace app::catalog
