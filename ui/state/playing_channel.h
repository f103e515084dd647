#pragma once
// The window's playing state, written from the channel a launch plays.
#include <QString>

#include "records/channel_launch.h"

namespace app {

class Globals;

// Writes what is now playing: the navigation service's provider and
// category, the live item, its ids and name, the playback service's record
// (saved by the caller) and the window's record of the channel.
void writePlayingChannel(Globals& globals, const ChannelLaunch& launch, const QString& url);

}  // namespace app
