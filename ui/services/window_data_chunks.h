#pragma once
// The chunked form of the provider data one window hands the others through
// the host: a chunk's bytes go in parts of at most 1 MiB, and the receiving
// window puts the parts back together in index order, whatever order they
// arrive in. Pure values; any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace app {

constexpr qsizetype kWindowDataPartBytes = 1048576;

// The parts of `bytes`: one when it fits in a part, else ceil(size / 1 MiB).
std::vector<QByteArray> splitWindowDataChunk(const QByteArray& bytes);

// Collects the parts of multi-part chunks, one buffer per chunk type. A
// buffer stays until its last empty slot is filled.
class WindowDataAssembler {
 public:
  // The whole chunk once every part is in; none while parts are missing or
  // when the part does not fit its buffer (an index out of range).
  std::optional<QByteArray> addPart(const QString& chunkType, int partIndex, int totalParts, const QByteArray& data);
  bool pending(const QString& chunkType) const { return buffers_.count(chunkType) > 0; }

 private:
  std::map<QString, std::vector<std::optional<QByteArray>>> buffers_;
};

}  // namespace app
