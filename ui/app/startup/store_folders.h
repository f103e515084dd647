#pragma once
// Why the stores could not open, when the reason is their folder: the user
// is told which folder cannot be written and why, in one sentence, instead
// of the stores' own error texts.

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The sentence for the first folder of `databasePaths` (or its nearest
// existing parent) that cannot be written; none when all can.
std::optional<QString> unwritableStoreFolder(const QStringList& databasePaths);

}  // namespace app
