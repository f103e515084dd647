#pragma once
// Distinct id types for the core's provider rows and for channels, so that a
// call taking (provider, channel) cannot be handed the two the wrong way
// round: each converts from an integer only explicitly and never to the
// other. `ProviderId` is the core's database id of a provider (-1 when none
// is known); `ChannelId` is the provider's own stream id of a live channel.
// Plain values; any thread.

#include <cstdint>
#include <functional>

#include <QHashFunctions>

namespace app::catalog {

template <typename Tag>
class TypedId {
 public:
  constexpr TypedId() = default;
  constexpr explicit TypedId(std::int64_t value) : value_(value) {}
  constexpr std::int64_t value() const { return value_; }
  // Database ids start at 1; 0 and below mean "none".
  constexpr bool isValid() const { return value_ > 0; }
  friend constexpr bool operator==(TypedId, TypedId) = default;
  friend constexpr auto operator<=>(TypedId, TypedId) = default;
  friend size_t qHash(TypedId id, size_t seed = 0) { return ::qHash(id.value_, seed); }

 private:
  std::int64_t value_ = -1;
};

struct ProviderIdTag;
struct ChannelIdTag;
using ProviderId = TypedId<ProviderIdTag>;
using ChannelId = TypedId<ChannelIdTag>;

}  // namespace app::catalog

template <typename Tag>
struct std::hash<app::catalog::TypedId<Tag>> {
  size_t operator()(app::catalog::TypedId<Tag> id) const noexcept { return std::hash<std::int64_t>{}(id.value()); }
};
