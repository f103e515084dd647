#pragma once
// The names on the main channel between a window's UI code and the host:
// the channel itself, the methods the host answers, the keys of the setMedia
// map and the events the host sends back. Both ends spell them from here, so
// a name cannot drift on one side only. The texts are the wire's: peers
// built apart from this header (the fixture app, the tests' own messages)
// spell them out, so changing a text here changes the protocol.
namespace player_channel {

inline constexpr const char* kName = "org.orvel.player/communicate";

// Methods the host answers; the UI calls most of them.
namespace method {

// Player.
inline constexpr const char* kSetMedia = "setMedia";
inline constexpr const char* kPlay = "play";
inline constexpr const char* kPause = "pause";
inline constexpr const char* kPlayPause = "playPause";
inline constexpr const char* kStop = "stop";
// Stops the player as kStop does.
inline constexpr const char* kOnStopped = "onStopped";
inline constexpr const char* kGetPosition = "getPosition";
inline constexpr const char* kGetDuration = "getDuration";
inline constexpr const char* kIsPlaying = "isPlaying";
// "seek" and "seekTo" are one call under two names; the UI sends "seekTo".
inline constexpr const char* kSeek = "seek";
inline constexpr const char* kSeekTo = "seekTo";
// The resume seek: the host confirms it with event::kInitialSeekComplete.
inline constexpr const char* kSeekToInitialPosition = "seekToInitialPosition";
inline constexpr const char* kSetVolume = "setVolume";
inline constexpr const char* kGetVolume = "getVolume";
inline constexpr const char* kSetUserAgent = "setUserAgent";
// The playing media's title, kept by the host.
inline constexpr const char* kSetMediaTitle = "setMediaTitle";
inline constexpr const char* kUpdateTimeshiftState = "updateTimeshiftState";

// Tracks. The host answers kGetTracksInfo by sending event::kSpuTracks and
// event::kAudioTracks; the two subtitle queries send only the first.
inline constexpr const char* kGetTracksInfo = "getTracksInfo";
inline constexpr const char* kShowAvailableSubtitles = "showAvailableSubtitles";
inline constexpr const char* kGetSpuTracks = "getSpuTracks";
inline constexpr const char* kSetSpu = "setSpu";
inline constexpr const char* kSetAudioTrack = "setAudioTrack";
inline constexpr const char* kSetFontSize = "setFontSize";

// The UI's view over the video, and the video's place below it.
inline constexpr const char* kSetAlphaVexelView = "setAlphaVexelView";
inline constexpr const char* kShowVexelView = "showVexelView";
inline constexpr const char* kHideVexelView = "hideVexelView";
// The video in a rectangle of the UI's layer, and over the whole layer.
inline constexpr const char* kResizeVLC = "resizeVLC";
inline constexpr const char* kResizeVLCFull = "resizeVLCFull";
inline constexpr const char* kVlcViewFront = "vlcViewFront";
inline constexpr const char* kVlcViewBack = "vlcViewBack";

// Window, wake lock and start-up.
inline constexpr const char* kToggleFullscreen = "toggleFullscreen";
inline constexpr const char* kEnableNativeWakelock = "enableNativeWakelock";
inline constexpr const char* kDisableNativeWakelock = "disableNativeWakelock";
inline constexpr const char* kIsNativeWakelockEnabled = "isNativeWakelockEnabled";
inline constexpr const char* kGetWindowInfo = "getWindowInfo";
inline constexpr const char* kGetDatabaseEncryptionKey = "getDatabaseEncryptionKey";
inline constexpr const char* kGetBuildTime = "getBuildTime";
inline constexpr const char* kDebugInputLatency = "debugInputLatency";

// Provider data between windows: a second window asks the master for it,
// the master's chunks go to every other window (event::kProviderData...).
inline constexpr const char* kRequestProviderData = "requestProviderData";
inline constexpr const char* kSendProviderData = "sendProviderData";

// Multiview.
inline constexpr const char* kEnableMultiView = "enableMultiView";
inline constexpr const char* kDisableMultiView = "disableMultiView";
inline constexpr const char* kMvAddStream = "mvAddStream";
inline constexpr const char* kMvReplaceActive = "mvReplaceActive";
inline constexpr const char* kMvSetActiveIndex = "mvSetActiveIndex";
inline constexpr const char* kMvRemoveActive = "mvRemoveActive";
inline constexpr const char* kMvSwapTiles = "mvSwapTiles";
inline constexpr const char* kMvPromoteActiveAndExit = "mvPromoteActiveAndExit";
inline constexpr const char* kMvExitFullscreen = "mvExitFullscreen";
inline constexpr const char* kMvEnterFullscreen = "mvEnterFullscreen";
inline constexpr const char* kMvSetStreamVolume = "mvSetStreamVolume";

}  // namespace method

// The keys of method::kSetMedia's map.
namespace media {

// The address to play.
inline constexpr const char* kUrl = "URL";
// Read by the host; the UI names the media with method::kSetMediaTitle.
inline constexpr const char* kTitle = "title";
inline constexpr const char* kIsLiveStream = "isLiveStream";
inline constexpr const char* kSupportsTimeshift = "supportsTimeshift";
inline constexpr const char* kIsInTimeshiftMode = "isInTimeshiftMode";
// The player's network cache in milliseconds.
inline constexpr const char* kNetworkCacheMs = "networkCacheMs";
// Set when kUrl is the local VOD proxy's address for the media.
inline constexpr const char* kLocalVodProxyEnabled = "localVodProxyEnabled";
inline constexpr const char* kPreferHighestQuality = "preferHighestQuality";
// Where to start a VOD, in milliseconds; absent for live streams and 0.
inline constexpr const char* kInitialSeekPositionMs = "initialSeekPositionMs";
// With a local proxy: the upstream address the proxy serves, the proxy's
// descriptor map, and the player profile the UI expects the host to run.
inline constexpr const char* kOriginalUrl = "originalUrl";
inline constexpr const char* kLocalProxy = "localProxy";
inline constexpr const char* kPlayerProfile = "playerProfile";
inline constexpr const char* kFullscreenProfile = "windows_fullscreen";

}  // namespace media

// Events the host sends to the UI. The player's own events go out under the
// names the player reports them by.
namespace event {

inline constexpr const char* kOnMediaChanged = "onMediaChanged";
inline constexpr const char* kOnOpening = "onOpening";
// A map {"level": percent}.
inline constexpr const char* kOnBuffering = "onBuffering";
inline constexpr const char* kOnPlaying = "onPlaying";
inline constexpr const char* kOnPaused = "onPaused";
inline constexpr const char* kOnStopped = "onStopped";
inline constexpr const char* kOnEndReached = "onEndReached";
// A map {"message", "httpCode", "details"}.
inline constexpr const char* kOnError = "onError";
// The player's time in decimal milliseconds, as text.
inline constexpr const char* kOnTimeChanged = "onTimeChanged";
// A map {"position", "duration"} in milliseconds.
inline constexpr const char* kOnPositionChanged = "onPositionChanged";
inline constexpr const char* kOnSeekableChanged = "onSeekableChanged";
// A JSON text {"type": the playback library's event number, ...}; the host
// sends the first picture of a media this way.
inline constexpr const char* kMediaPlayerEvent = "mediaPlayerEvent";
// Lists of track maps.
inline constexpr const char* kSpuTracks = "spuTracks";
inline constexpr const char* kAudioTracks = "audioTracks";
// The player's time once the resume seek has played.
inline constexpr const char* kInitialSeekComplete = "initialSeekComplete";
// A map {"message", "short"}, "short" being the text "true" or "false".
inline constexpr const char* kShowToast = "showToast";
// A map of the host's notices (a recovered crash).
inline constexpr const char* kAppEvent = "appEvent";
inline constexpr const char* kProviderDataRequested = "providerDataRequested";
inline constexpr const char* kProviderDataReceived = "providerDataReceived";
// The host entered or left multiview by itself.
inline constexpr const char* kShowMultiViewOverlay = "showMultiViewOverlay";
inline constexpr const char* kHideMultiViewOverlay = "hideMultiViewOverlay";
// The title band: its search box's text and its menu's entries.
inline constexpr const char* kSearchQueryChanged = "search_query_changed";
inline constexpr const char* kSettingsRequested = "settings_requested";
inline constexpr const char* kAboutRequested = "about_requested";

}  // namespace event

}  // namespace player_channel
