/*
 * Cuts a byte array into parts of limited size and joins such parts again. The assembler keeps one
 * slot per part, so arrival order does not matter.
 */
#include "services/window_data_chunks.h"

namespace app {

std::vector<QByteArray> splitWindowDataChunk(const QByteArray& bytes) {
  // Empty input also leaves here, as one empty part.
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
    // The first part to arrive fixes the number of slots.
    it = buffers_.emplace(chunkType, std::vector<std::optional<QByteArray>>(static_cast<size_t>(totalParts))).first;
  }
  auto& parts = it->second;
  if (partIndex < 0 || static_cast<size_t>(partIndex) >= parts.size()) return std::nullopt;
  // A repeated index replaces the earlier bytes. An empty part still fills its slot, because the
  // optional is set.
  parts[static_cast<size_t>(partIndex)] = data;
  for (const auto& part : parts)
    if (!part) return std::nullopt;
  QByteArray whole;
  for (const auto& part : parts) whole += *part;
  buffers_.erase(it);
  return whole;
}

}  // namespace app
