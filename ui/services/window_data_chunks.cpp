#include "services/window_data_chunks.h"

namespace app {

std::vector<QByteArray> splitWindowDataChunk(const QByteArray& bytes) {
  if (bytes.size() <= kWindowDataPartBytes) return {bytes};
  std::vector<QByteArray> parts;
  for (qsizetype at = 0; at < bytes.size(); at += kWindowDataPartBytes) parts.push_back(bytes.mid(at, kWindowDataPartBytes));
  return parts;
}

std::optional<QByteArray> WindowDataAssembler::addPart(const QString& chunkType, int partIndex, int totalParts,
                                                       const QByteArray& data) {
  auto it = buffers_.find(chunkType);
  if (it == buffers_.end()) {
    if (totalParts < 1) return std::nullopt;
    it = buffers_.emplace(chunkType, std::vector<std::optional<QByteArray>>(static_cast<size_t>(totalParts))).first;
  }
  auto& slots = it->second;
  if (partIndex < 0 || static_cast<size_t>(partIndex) >= slots.size()) return std::nullopt;
  slots[static_cast<size_t>(partIndex)] = data;
  for (const auto& slot : slots)
    if (!slot) return std::nullopt;
  QByteArray whole;
  for (const auto& slot : slots) whole += *slot;
  buffers_.erase(it);
  return whole;
}

}  // namespace app
