#pragma once
// A live channel found by its stream id, with where it lives: the provider
// and the category (the provider's category id, or the catalogue service's
// category key). What the guide hands to playback. Plain value.
#include <QString>

#include "records/xchannel.h"

namespace app::guide {

struct ExtendedChannelInfo {
  catalog::XChannel channel;
  QString providerName;
  QString category;
};

}  // namespace app::guide
