// Creation, teardown, media and playback operations of VLCPlayer.
#include "vlc_player.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "freed_memory.h"
#include "hardware_decoding.h"
#include "host_log.h"
#include "libvlc_log.h"
#include "media_location.h"
#include "player_channel/player_channel.h"

namespace orvel::player {
namespace {

// The player's own LibVLC arguments: no interface, no title overlay,
// reconnecting HTTP, and no X11 (video goes to memory).
const std::vector<std::string> kInstanceArgs = {"--intf=dummy", "--no-video-title-show",
                                                "--http-reconnect", "--no-xlib"};

// Never returns null, as the result goes straight into a %s: both a missing libvlc_errmsg and a
// null message give the fixed text.
const char* ErrorText(const LibVlcFunctions& f) {
  const char* text = f.libvlc_errmsg ? f.libvlc_errmsg() : nullptr;
  return text ? text : "No error message available";
}

// argv only borrows the strings of args, which outlive the call. An empty list is passed as a
// count of 0 and a null pointer.
libvlc_instance_t* NewInstance(const LibVlcFunctions& f, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return f.libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
}

}  // namespace

// Event types the single player forwards, attached in this order and
// detached in the same order.
static constexpr libvlc_event_type_t kSinglePlayerEvents[] = {
    libvlc_MediaPlayerOpening,         libvlc_MediaPlayerBuffering,
    libvlc_MediaPlayerPlaying,         libvlc_MediaPlayerMediaChanged,
    libvlc_MediaPlayerPaused,          libvlc_MediaPlayerStopped,
    libvlc_MediaPlayerEndReached,      libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerPositionChanged, libvlc_MediaPlayerTimeChanged,
    libvlc_MediaPlayerSeekableChanged, libvlc_MediaPlayerESAdded,
    libvlc_MediaPlayerESDeleted};

// The timer is only configured here; StartStallWatchdog starts it, so an idle player gets no
// ticks.
VLCPlayer::VLCPlayer(QObject* parent) : QObject(parent) {
  watchdogTimer_.setInterval(1000);
  connect(&watchdogTimer_, &QTimer::timeout, this, &VLCPlayer::OnStallWatchdogTick);
}

// With a given function table, Initialize skips loading the LibVLC modules and every method works
// through this table.
VLCPlayer::VLCPlayer(LibVlcFunctions functions, QObject* parent) : VLCPlayer(parent) {
  fixedFunctions_ = functions;
}

// Cleanup runs while tiles_ is still filled, because it looks there for a tile that borrowed the
// single player's surface and leaves that surface to the loop below. The resets at the end matter
// when Cleanup returned early for want of the LibVLC functions; otherwise it has already taken the
// handles.
VLCPlayer::~VLCPlayer() {
  Cleanup();
  for (auto& tile : tiles_) {
    ReleaseTile(tile);
    if (tile.window && parentHwnd_ && parentHwnd_->HasSurface(tile.window))
      parentHwnd_->DestroySurface(tile.window);
  }
  tiles_.clear();
  pendingPlayTimers_.clear();
  media_.reset();
  mediaPlayer_.reset();
  vlcInstance_.reset();
}

// Returned by value, so that queued commands can carry their own copy of the table.
LibVlcFunctions VLCPlayer::Functions() const {
  return fixedFunctions_ ? *fixedFunctions_ : GetLibVlcFunctions();
}

// Builds in the order of dependence: surface and frame buffer, library, instance, player, picture
// callbacks, events, volume. Each step uses the one before, and a failure returns false. Once an
// instance exists, the failure paths go through Cleanup, which gives back what was made so far.
bool VLCPlayer::Initialize(VideoHost* parent, const std::vector<std::string>& extraInstanceArgs) {
  parentHwnd_ = parent;
  videoHwnd_ = nullptr;
  HOST_INFO("VLCPlayer::Initialize started with parent window: %p", static_cast<void*>(parent));
  if (const char* plugins = std::getenv("VLC_PLUGIN_PATH")) {
    HOST_INFO("VLC_PLUGIN_PATH: %s", plugins);
  } else {
    HOST_DEBUG("VLC_PLUGIN_PATH not set");
    // Only when the variable is unset, so a plug-in path given from outside wins. It has to come
    // before the instance is created, which is when LibVLC looks for its plug-ins.
    SetupVlcEnvironment();
  }
  std::error_code cwdError;
  HOST_DEBUG("Current working directory: %s",
             std::filesystem::current_path(cwdError).string().c_str());

  if (parent) {
    QSize size = parent->clientSize();
    // A window not laid out yet may report 0x0; the surface then starts at 1x1 and gets its real
    // size from Resize.
    QRect rect(0, 0, std::max(1, size.width()), std::max(1, size.height()));
    videoHwnd_ = parent->CreateSurface(rect);
    if (videoHwnd_) {
      // The UI layer and the title band stay above the video.
      videoHwnd_->lower();
      videoFrames_ = videoHwnd_->frameBuffer();
      HOST_DEBUG("Created VLC video surface %p (%dx%d)", static_cast<void*>(videoHwnd_),
                 rect.width(), rect.height());
    } else {
      HOST_WARNING("Failed to create the VLC video surface, using the window's own");
    }
  }
  // Without a parent or a surface the pictures still need somewhere to go, since AttachTo is
  // called on this buffer below.
  if (!videoFrames_) videoFrames_ = std::make_shared<VideoFrameBuffer>();

  if (!fixedFunctions_) {
    if (!GetLibVlcModule()) {
      HOST_ERROR("Failed to load libvlc.so.5, error: %lu", static_cast<unsigned long>(errno));
      return false;
    }
    if (!GetLibVlcCoreModule()) {
      HOST_ERROR("Failed to load libvlccore.so.9, error: %lu", static_cast<unsigned long>(errno));
      return false;
    }
    HOST_INFO("Successfully loaded libvlc.so.5 and libvlccore.so.9");
  }
  if (const char* data = std::getenv("LIBVLC_DATA_PATH"))
    HOST_INFO("LIBVLC_DATA_PATH: %s", data);
  else
    HOST_DEBUG("LIBVLC_DATA_PATH not set");

  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions.");
    return false;
  }
  HOST_INFO("Successfully got all required VLC function pointers");
  const char* version = f.libvlc_get_version ? f.libvlc_get_version() : nullptr;
  HOST_DEBUG("VLC version (from function): %s", version ? version : "unknown");

  // Only the functions without which no player can be set up are required here. The others, such
  // as pause or set_time, are tested for null by the methods that call them.
  bool haveVideoOut = f.libvlc_video_set_callbacks && f.libvlc_video_set_format_callbacks;
  if (!f.libvlc_new || !f.libvlc_media_player_new || !haveVideoOut ||
      !f.libvlc_media_player_event_manager || !f.libvlc_event_attach) {
    HOST_ERROR(
        "Missing required libvlc symbols (new=%d, player_new=%d, video_callbacks=%d, event_manager=%d, "
        "event_attach=%d)",
        f.libvlc_new != nullptr, f.libvlc_media_player_new != nullptr, haveVideoOut,
        f.libvlc_media_player_event_manager != nullptr, f.libvlc_event_attach != nullptr);
    return false;
  }

  std::vector<std::string> args = kInstanceArgs;
  const std::vector<std::string> decoding = HardwareDecodingArgs();
  // The list is the player's own arguments, then those for hardware decoding, then the caller's.
  args.insert(args.end(), decoding.begin(), decoding.end());
  args.insert(args.end(), extraInstanceArgs.begin(), extraInstanceArgs.end());
  HOST_INFO("Attempting to create VLC instance with global arguments");
  vlcInstance_.reset(NewInstance(f, args), f.libvlc_release);
  if (!vlcInstance_ && !extraInstanceArgs.empty()) {
    // LibVLC 3.0 finds its plug-ins through VLC_PLUGIN_PATH alone, so the
    // second attempt drops the caller's arguments, the likeliest culprit.
    HOST_WARNING("VLC instance creation failed, retrying with the player's own arguments");
    // kInstanceArgs alone, so the hardware decoding arguments are left out as well as the
    // caller's.
    vlcInstance_.reset(NewInstance(f, kInstanceArgs), f.libvlc_release);
  }
  // Also the second attempt when the caller gave no arguments. This one creates the instance
  // without even the player's own list.
  if (!vlcInstance_) {
    HOST_WARNING("Failed with plugin path, trying bare minimum (no args)");
    vlcInstance_.reset(f.libvlc_new(0, nullptr), f.libvlc_release);
  }
  if (!vlcInstance_) {
    HOST_ERROR("Failed to create VLC instance");
    HOST_ERROR("VLC error: %s", ErrorText(f));
    // From here on the code only gathers facts for the log; the result is false whatever it finds.
    std::string plugins = FindVlcFolder();
    std::error_code error;
    if (!plugins.empty() && std::filesystem::is_directory(plugins, error)) {
      HOST_DEBUG("Plugins directory exists at: %s", plugins.c_str());
      HOST_DEBUG("Listing files in plugins directory:");
      for (const auto& entry : std::filesystem::directory_iterator(plugins, error))
        HOST_DEBUG("  %s", entry.path().filename().string().c_str());
    } else {
      HOST_WARNING("Plugins directory does not exist at: %s", plugins.c_str());
    }
    return false;
  }
  // Needs a live instance, so messages from the creation attempts above do not pass through this
  // route.
  RouteLibVlcLog(f, vlcInstance_.get());
  HOST_INFO("VLC instance created successfully");
  if (version) HOST_DEBUG("VLC version: %s", version);

  mediaPlayer_.reset(f.libvlc_media_player_new(vlcInstance_.get()), f.libvlc_media_player_release);
  if (!mediaPlayer_) {
    HOST_ERROR("Failed to create VLC media player, VLC error: %s", ErrorText(f));
    Cleanup();
    return false;
  }
  HOST_INFO("VLC media player created successfully");
  // The callbacks have to be in place before the first play, as LibVLC asks for them when it opens
  // its video output.
  videoFrames_->AttachTo(f, mediaPlayer_.get());
  HOST_DEBUG("Video of the VLC player goes to frame buffer %p", static_cast<void*>(videoFrames_.get()));

  eventManager_ = f.libvlc_media_player_event_manager(mediaPlayer_.get());
  if (!eventManager_) {
    HOST_ERROR("Failed to get VLC event manager");
    HOST_ERROR("VLC error: %s", ErrorText(f));
    Cleanup();
    return false;
  }
  HOST_INFO("VLC event manager obtained successfully");
  HOST_DEBUG("Attaching VLC event handlers");
  for (libvlc_event_type_t type : kSinglePlayerEvents) {
    // A failed attach is logged and the rest go on, so one missing event type does not cost the
    // whole player. The type, the function and this together identify the handler, and Cleanup
    // must pass the same three to detach it.
    if (f.libvlc_event_attach(eventManager_, type, &VLCPlayer::OnVlcEvent, this) != 0)
      HOST_ERROR("Exception attaching VLC events: event %d", static_cast<int>(type));
  }
  HOST_INFO("VLC event handlers attached successfully");

  // Also fills volume_, which SetMedia and Play later hand to StartPlayback as the user's setting.
  SetVolume(100);
  HOST_INFO("VLC initial volume set to 100%%");
  HOST_INFO("VLCPlayer::Initialize completed successfully");
  return true;
}

// Takes the single player apart: events first, then timers and watches on this thread, then the
// slow stop and the releases on the command queue. The members are emptied at once, so a second
// call finds nothing to stop or release, while the job may still be running. Tiles are left to the
// destructor.
void VLCPlayer::Cleanup() {
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for cleanup");
    return;
  }
  // The event manager belongs to the single player, which multiview may
  // have lent to a tile; it is alive either way.
  if (eventManager_ && f.libvlc_event_detach) {
    // Has to happen while mediaPlayer_ is still held here: the job below releases the player, and
    // the event manager goes with it.
    for (libvlc_event_type_t type : kSinglePlayerEvents)
      f.libvlc_event_detach(eventManager_, type, &VLCPlayer::OnVlcEvent, this);
  }
  StopStallWatchdog();
  QObject::disconnect(firstPictureWatch_);
  // Must precede the take() calls: afterwards mediaPlayer_ no longer gives the pointer by which
  // the pending entries are found.
  ForgetPendingPlays(mediaPlayer_.get());
  // The stop waits for the input to end: it and the releases run on the
  // command queue, behind any media change still under way. The frame
  // buffer stays alive with the job, as LibVLC writes to it until the stop.
  // Tiles hold players of this instance; LibVLC keeps the instance alive
  // until its last player is released.
  if (mediaPlayer_ || media_ || vlcInstance_) {
    // The handles move into the job as raw pointers, so from here the job alone releases them. It
    // stops the player before releasing it and lets go of the instance last.
    commands_->Post([this, f, player = mediaPlayer_.take(), media = media_.take(), instance = vlcInstance_.take(),
                     frames = videoFrames_] {
      if (player && f.libvlc_media_player_stop) {
        ++silentStops_;
        f.libvlc_media_player_stop(player);
      }
      if (player && f.libvlc_media_player_release) f.libvlc_media_player_release(player);
      if (media && f.libvlc_media_release) f.libvlc_media_release(media);
      if (instance && f.libvlc_release) f.libvlc_release(instance);
      ReturnFreedMemory();
    });
  }
  if (videoHwnd_ && parentHwnd_ && parentHwnd_->HasSurface(videoHwnd_)) {
    bool lentToMultiview = false;
    // A surface lent to a multiview tile is still in use and must survive; the destructor's loop
    // destroys it with its tile. videoHwnd_ is forgotten in both cases.
    for (const auto& tile : tiles_) lentToMultiview |= tile.window == videoHwnd_;
    if (!lentToMultiview) parentHwnd_->DestroySurface(videoHwnd_);
  }
  videoHwnd_ = nullptr;
  eventManager_ = nullptr;
  // From here Report drops whatever it is given. A failed Initialize that ends in Cleanup clears
  // the callback too.
  eventCallback_ = nullptr;
}

OwnedHandle<libvlc_media_t> VLCPlayer::MakeMedia(const std::string& url) {
  const LibVlcFunctions f = Functions();
  return OwnedHandle<libvlc_media_t>(CreateMedia(url), f.libvlc_media_release);
}

// The caller owns the returned media; MakeMedia wraps it so that it is released. A location is
// tried as new_uri, then new_location; a plain path as new_path, and if that gives nothing, as
// new_location. Null means that no form was accepted, or that the url, the functions or the
// instance were missing.
libvlc_media_t* VLCPlayer::CreateMedia(const std::string& url) {
  if (url.empty()) {
    HOST_ERROR("[VLCPlayer::CreateMedia] ERROR: URL is empty.");
    return nullptr;
  }
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for CreateMedia");
    return nullptr;
  }
  libvlc_instance_t* instance = vlcInstance_.get();
  auto create = [&](decltype(f.libvlc_media_new_path) fn) -> libvlc_media_t* {
    // The table holds LibVLC 3.0's signatures, which take the instance
    // first; a library of another calling form is not called at all.
    return fn && instance && f.legacyMediaCreation ? fn(instance, url.c_str()) : nullptr;
  };
  libvlc_media_t* media = nullptr;
  if (IsMediaLocation(url)) {
    HOST_DEBUG("Creating media with new_uri for URL: %s", url.c_str());
    media = create(f.libvlc_media_new_uri);
    if (!media) media = create(f.libvlc_media_new_location);
  } else {
    HOST_DEBUG("Creating media with new_path for path: %s", url.c_str());
    media = create(f.libvlc_media_new_path);
  }
  if (!media) {
    HOST_WARNING("Failed to create media with specific function, falling back to new_location for: %s",
                 url.c_str());
    media = create(f.libvlc_media_new_location);
  }
  return media;
}

// Works in two parts. On the calling thread it checks the input, creates the media with its
// options and records the new state; the change itself (stop, set media, play) is a job for the
// command queue. So true means that the change was handed over, not that playback began: later
// failures show only through events.
bool VLCPlayer::SetMedia(const std::string& url, const std::string& title, int networkCacheMs,
                         int initialSeekPositionMs, bool isLiveStream, bool supportsTimeshift,
                         bool isInTimeshiftMode) {
  if (url.empty()) {
    HOST_ERROR("[VLCPlayer::SetMedia] ERROR: URL is empty.");
    return false;
  }
  HOST_DEBUG(
      "[VLCPlayer::SetMedia] Called with url=%s, title=%s, networkCacheMs=%d, "
      "initialSeekPositionMs=%d, mediaPlayer_.get()=%p, vlcInstance_=%p, volume_=%d",
      url.c_str(), title.c_str(), networkCacheMs, initialSeekPositionMs,
      static_cast<void*>(mediaPlayer_.get()), static_cast<void*>(vlcInstance_.get()), volume_);
  if (!mediaPlayer_ || !vlcInstance_) {
    HOST_ERROR("[VLCPlayer::SetMedia] ERROR: Missing mediaPlayer or vlcInstance");
    return false;
  }
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for SetMedia");
    return false;
  }
  if (!f.libvlc_media_player_set_media || !f.libvlc_media_add_option) {
    HOST_ERROR(
        "Failed to get one or more VLC function pointers for SetMedia (set_media=%d, add_option=%d)",
        f.libvlc_media_player_set_media != nullptr, f.libvlc_media_add_option != nullptr);
    return false;
  }
  StopStallWatchdog();
  // A resume still pending from a nudge of the previous media would otherwise call play on this
  // same player in the middle of the change.
  ForgetPendingPlays(mediaPlayer_.get());
  auto media = MakeMedia(url);
  if (!media) {
    HOST_ERROR("Failed to create media for URL: %s", url.c_str());
    return false;
  }
  f.libvlc_media_add_option(media.get(), ":no-video-title-show");
  std::string cache = ":network-caching=" + std::to_string(networkCacheMs);
  f.libvlc_media_add_option(media.get(), cache.c_str());
  HOST_INFO("[VLCPlayer::SetMedia] Set network cache to %d ms", networkCacheMs);
  if (initialSeekPositionMs > 0) {
    // LibVLC 3.0 ignores a set_time before the input exists; the start
    // time of the media is its way to begin playback at a position.
    char start[48];
    // Whole seconds, then the milliseconds padded to three digits: 61005 gives 61 and 5, written
    // ":start-time=61.005". Without the padding it would read 61.5. The check above keeps negative
    // values, and so negative remainders, out.
    std::snprintf(start, sizeof start, ":start-time=%d.%03d", initialSeekPositionMs / 1000,
                  initialSeekPositionMs % 1000);
    f.libvlc_media_add_option(media.get(), start);
    HOST_INFO("[VLCPlayer::SetMedia]  Set initial seek position to %dms BEFORE play (seek-before-play fix)",
              initialSeekPositionMs);
  }
  // Replaces and releases this class's reference to the previous media. The player keeps its own
  // reference until set_media swaps it in the job.
  media_ = std::move(media);
  currentUrl_ = url;
  currentTitle_ = title;
  networkCacheMs_ = networkCacheMs;
  isLiveStream_ = isLiveStream;
  supportsTimeshift_ = supportsTimeshift;
  inTimeshiftMode_ = isInTimeshiftMode;
  // Connected before the job is handed over, so the signal cannot come before there is a listener.
  WatchForFirstPicture();
  // The stop waits for the previous input to end (up to the length of a
  // stalled read): it and everything after it run off the GUI thread. The
  // job holds its own reference, as media_ may be replaced meanwhile.
  libvlc_media_t* next = media_.get();
  const bool ownReference = f.libvlc_media_retain != nullptr;
  if (ownReference) f.libvlc_media_retain(next);
  // Numbers this change. The job copies the number to playingGeneration_ once the old media is
  // stopped, so the two differ while the change is still waiting or stopping.
  const uint64_t generation = ++mediaGeneration_;
  // Counted before the hand-over rather than inside the job, so a change that still waits in the
  // queue counts as under way.
  ++changesUnderWay_;
  // Player, volume and buffer are captured as they are now. A SetVolume that arrives while the job
  // is pending is queued behind it and so has the last word over the volume captured here.
  auto change = [this, f, player = mediaPlayer_.get(), next, ownReference, frames = videoFrames_,
                 volume = volume_, generation] {
    if (f.libvlc_media_player_stop) {
      // Asked right before the stop, inside the job, because the state may change while the job
      // waits its turn.
      if (StopWouldReportStopped(f, player)) ++silentStops_;
      f.libvlc_media_player_stop(player);
    }
    // Set only after the stop returned: whatever LibVLC reports during the stop still falls under
    // the previous number.
    playingGeneration_ = generation;
    // The previous media's last picture never stands in for this one: the
    // area stays black until this media's first picture.
    // The previous play's pictures and everything LibVLC freed with it go
    // back to the system before the next play allocates its own.
    if (frames) {
      frames->ReleasePictures();
      // Read after the stop, when the previous media can add no more pictures, as the starting
      // point for this media. If the counter stands at 120 here and at 125 later, 5 pictures
      // belong to the new media.
      framesAtSetMedia_ = frames->displayedFrames();
      frames->ArmFirstPicture();
    }
    ReturnFreedMemory();
    f.libvlc_media_player_set_media(player, next);
    // set_media took a reference of its own, so the job's can go.
    if (ownReference) f.libvlc_media_release(next);
    StartPlayback(f, player, volume);
    // Last, so the change counts as under way until play has been called.
    --changesUnderWay_;
  };
  // With its own reference the job is always queued and the caller never waits for the stop.
  // Without one it goes through InOrder, which runs it at once on this thread when the queue is
  // idle.
  if (ownReference)
    commands_->Post(std::move(change));
  else
    InOrder(std::move(change));
  // The stop of the watchdog further up makes this a real restart: StartStallWatchdog returns
  // early while active, and the stall states would then carry over from the previous media.
  StartStallWatchdog();
  return true;
}

// A one-shot watch: the old connection is cut first, so several SetMedia calls in a row leave one
// listener, and the handler disconnects itself before it reports. Queued, so the report is made on
// this object's thread.
void VLCPlayer::WatchForFirstPicture() {
  QObject::disconnect(firstPictureWatch_);
  if (!videoFrames_) return;
  // The media change arms the buffer once the previous media is stopped:
  // the next picture is the new media's.
  firstPictureWatch_ = QObject::connect(
      videoFrames_.get(), &VideoFrameBuffer::firstPicture, this,
      [this] {
        QObject::disconnect(firstPictureWatch_);
        Report(player_channel::event::kMediaPlayerEvent, R"({"type":274,"voutCount":1})");
      },
      Qt::QueuedConnection);
}

// Starts the media already set; without one the call is logged and ignored. It also serves to
// resume, and brings the user's volume back through StartPlayback.
void VLCPlayer::Play() {
  HOST_DEBUG("[VLCPlayer::Play] Called, mediaPlayer_.get()=%p, volume_=%d, isMultiViewMode_=%d",
             static_cast<void*>(mediaPlayer_.get()), volume_, isMultiViewMode_);
  if (!mediaPlayer_) {
    HOST_ERROR("[VLCPlayer::Play] ERROR: mediaPlayer_.get() is null");
    return;
  }
  if (!media_) {
    HOST_WARNING("[VLCPlayer::Play] Ignoring play: no media set");
    return;
  }
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for Play");
    HOST_ERROR("[VLCPlayer::Play] ERROR: Failed to load LibVLC");
    return;
  }
  if (!f.libvlc_media_player_play) {
    HOST_ERROR("[VLCPlayer::Play] ERROR: Could not get vlc_media_player_play function");
    return;
  }
  // Carries copies only and no this, with the volume as it was when Play was called.
  InOrder([f, player = mediaPlayer_.get(), volume = volume_] { StartPlayback(f, player, volume); });
}

// Starts playback, then compares LibVLC's audio state with the user's volume. With a user volume
// of 30, a report of 100 unmuted leads to unmute and set 30, while 30 unmuted changes nothing. If
// both getters return -1, only the volume is set. Without the getters, playback starts and the
// audio is left alone.
void VLCPlayer::StartPlayback(const LibVlcFunctions& f, libvlc_media_player_t* player, int userVolume) {
  if (!f.libvlc_media_player_play) return;
  f.libvlc_media_player_play(player);
  HOST_DEBUG("[VLCPlayer::Play] Called libvlc_media_player_play successfully");
  if (!f.libvlc_audio_get_volume || !f.libvlc_audio_get_mute) return;
  int volume = f.libvlc_audio_get_volume(player);
  int muted = f.libvlc_audio_get_mute(player);
  HOST_DEBUG("[VLCPlayer::Play] VLC audio state: volume=%d, muted=%d (-1=error, 0=unmuted, 1=muted)",
             volume, muted);
  // The user's volume, not a fixed one: a player left muted by multiview or
  // an audio output that came up silent gets the user's setting back.
  if (volume == -1 && muted == -1) {
    HOST_ERROR("[VLCPlayer::Play] ERROR: VLC audio subsystem not working (both volume and mute return -1)");
    HOST_WARNING("[VLCPlayer::Play] Possible causes: No audio devices, VLC audio module failed, or VLC built without audio");
    if (f.libvlc_audio_set_volume) {
      int result = f.libvlc_audio_set_volume(player, userVolume);
      HOST_DEBUG("[VLCPlayer::Play] Attempted to restore volume=%d, result=%d", userVolume, result);
    }
  } else if ((muted == 1 || volume != userVolume) && f.libvlc_audio_set_mute && f.libvlc_audio_set_volume) {
    f.libvlc_audio_set_mute(player, 0);
    f.libvlc_audio_set_volume(player, userVolume);
    HOST_INFO("[VLCPlayer::Play] FIXED: Unmuted and set volume to %d", userVolume);
  }
}

void VLCPlayer::Pause() {
  if (!mediaPlayer_) return;
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for Pause");
    return;
  }
  // LibVLC's pause is a toggle, so a second call resumes. In order behind a media change, it acts
  // on the new media rather than on the one being stopped.
  if (f.libvlc_media_player_pause)
    InOrder([f, player = mediaPlayer_.get()] { f.libvlc_media_player_pause(player); });
}

bool VLCPlayer::IsPlaying() {
  if (!mediaPlayer_) return false;
  // LibVLC is not asked during a change: it would answer for the old media or for a player just
  // stopped, and a caller would take the switch for an end of playback.
  if (mediaChanging()) return true;  // the new media is on its way to playing
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for IsPlaying");
    return false;
  }
  return f.libvlc_media_player_is_playing && f.libvlc_media_player_is_playing(mediaPlayer_.get()) != 0;
}

// True means that the seek was issued or queued; LibVLC's set_time returns nothing that could tell
// of failure. Queued behind a media change, the seek lands in the new media.
bool VLCPlayer::SeekTo(int64_t timeMs) {
  if (!mediaPlayer_) return false;
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for SeekTo");
    return false;
  }
  if (!f.libvlc_media_player_set_time) return false;
  InOrder([f, player = mediaPlayer_.get(), timeMs] { f.libvlc_media_player_set_time(player, timeMs); });
  return true;
}

bool VLCPlayer::StopWouldReportStopped(libvlc_media_player_t* player) {
  return StopWouldReportStopped(Functions(), player);
}

bool VLCPlayer::StopWouldReportStopped(const LibVlcFunctions& f, libvlc_media_player_t* player) {
  // LibVLC 3.0 reports Stopped only when the player was not stopped already;
  // a silent stop counted for a stop that reports nothing would swallow the
  // next real one.
  if (!f.libvlc_media_player_get_state) return true;
  // Paused and ended players count as reporting; only one already stopped stays silent.
  return f.libvlc_media_player_get_state(player) != libvlc_Stopped;
}

// Keeps commands in the order they were given. While the queue is busy a command goes behind the
// jobs there, so a pause after SetMedia cannot overtake the change; when it is idle the command
// runs directly, before InOrder returns.
void VLCPlayer::InOrder(std::function<void()> command) {
  if (commands_->Busy())
    commands_->Post(std::move(command));
  else
    command();
}

// Returns before the player has stopped. With suppressStoppedEvent the coming Stopped event is
// counted in silentStops_; without it the event is left to be reported as usual.
void VLCPlayer::StopInternal(bool suppressStoppedEvent) {
  if (!mediaPlayer_) return;
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for StopInternal");
    return;
  }
  // Always on the command queue: a stop waits for the input to end, which
  // a stalled stream draws out to its read's time-out.
  if (f.libvlc_media_player_stop) {
    commands_->Post([this, f, player = mediaPlayer_.get(), suppressStoppedEvent, frames = videoFrames_] {
      if (suppressStoppedEvent && StopWouldReportStopped(f, player)) ++silentStops_;
      f.libvlc_media_player_stop(player);
      // A stopped player has no picture: its last one would look like a
      // frozen playback. The area stays black until the next media's first.
      if (frames) frames->Clear();
      ReturnFreedMemory();
    });
  }
  // Does not wait for the job: a player on its way to a stop makes no progress and must not be
  // judged stalled.
  StopStallWatchdog();
}

// The value is remembered on every path, even when LibVLC cannot be reached or there is no player,
// so the next StartPlayback can apply it.
void VLCPlayer::SetVolume(int volume) {
  HOST_DEBUG(
      "[VLCPlayer::SetVolume] Called with volume=%d, current volume_=%d, mediaPlayer_.get()=%p, "
      "isMultiViewMode_=%d",
      volume, volume_, static_cast<void*>(mediaPlayer_.get()), isMultiViewMode_);
  if (!mediaPlayer_) {
    volume_ = volume;
    HOST_DEBUG("[VLCPlayer::SetVolume] No mediaPlayer_.get(), just caching volume");
    return;
  }
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for SetVolume");
    HOST_ERROR("[VLCPlayer::SetVolume] ERROR: Failed to load LibVLC");
  } else if (!f.libvlc_audio_set_volume) {
    HOST_ERROR("[VLCPlayer::SetVolume] ERROR: Could not get vlc_audio_set_volume function");
  } else {
    InOrder([f, player = mediaPlayer_.get(), volume] {
      int result = f.libvlc_audio_set_volume(player, volume);
      HOST_DEBUG("[VLCPlayer::SetVolume] libvlc_audio_set_volume result=%d (0=success, -1=error)", result);
    });
  }
  volume_ = volume;
}

void VLCPlayer::Resize(int x, int y, int width, int height) {
  HOST_DEBUG("[Resize] Called with %dx%d isMultiViewMode=%d", width, height, isMultiViewMode_);
  // In multiview the rectangle passed in is not used; UpdateGridLayout places the tiles without
  // it.
  if (isMultiViewMode_) {
    HOST_DEBUG("[Resize] In multiview mode - updating grid layout for new size");
    UpdateGridLayout();
    return;
  }
  if (!videoHwnd_) return;
  videoHwnd_->setGeometry(QRect(x, y, width, height));
  EnsureZOrder();
  HOST_DEBUG("[Resize] Resized VLC window to %dx%d", width, height);
}

void VLCPlayer::EnsureZOrder() {
  // The host is asked first because the surface may have been destroyed there while the pointer is
  // still held here.
  if (!videoHwnd_ || !parentHwnd_ || !parentHwnd_->HasSurface(videoHwnd_)) return;
  HOST_DEBUG("EnsureZOrder: parent=%p vlc=%p", static_cast<void*>(parentHwnd_),
             static_cast<void*>(videoHwnd_));
  videoHwnd_->lower();
}

// Builds the JSON by hand and reports it in one piece. No tracks give "[]", and a track without a
// name gets an empty one.
void VLCPlayer::SendSubtitleTracks() {
  if (!mediaPlayer_) return;
  const LibVlcFunctions f = Functions();
  if (!f.loaded || !f.libvlc_video_get_spu_description || !f.libvlc_track_description_list_release)
    return;
  libvlc_track_description_t* list = f.libvlc_video_get_spu_description(mediaPlayer_.get());
  // The list goes out as JSON: [{"id":-1,"name":"Disable"},...].
  std::string text = "[";
  for (auto* entry = list; entry; entry = entry->p_next) {
    // Length 1 means only the opening bracket so far, so the first entry gets no comma before it.
    if (text.size() > 1) text += ',';
    text += "{\"id\":" + std::to_string(entry->i_id) + ",\"name\":\"";
    for (const char* c = entry->psz_name ? entry->psz_name : ""; *c; ++c) {
      // Plain char may be signed: the UTF-8 byte 0xC3 would then be negative, pass the test for
      // being below 0x20 and be escaped as a control character. Unsigned, it is copied unchanged.
      unsigned char u = static_cast<unsigned char>(*c);
      if (u == '"' || u == '\\') {
        text += '\\';
        text += *c;
      } else if (u < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
        text += escaped;
      } else {
        text += *c;
      }
    }
    text += "\"}";
  }
  text += ']';
  if (list) f.libvlc_track_description_list_release(list);
  Report(player_channel::event::kSpuTracks, text);
}

void VLCPlayer::ResetAllStallStates() {
  stallState_ = StallState{};
  for (auto& tile : tiles_) tile.stall = StallState{};
}

// Does nothing while already active, so repeated calls do not wipe the stall states gathered so
// far, nor when there is neither a player nor a tile to watch.
void VLCPlayer::StartStallWatchdog() {
  if (watchdogActive_ || (!mediaPlayer_ && tiles_.empty())) return;
  watchdogActive_ = true;
  ResetAllStallStates();
  watchdogTimer_.start();
  HOST_INFO("[VLCPlayer] Started stall watchdog timer (id=%p)", static_cast<void*>(this));
}

void VLCPlayer::StopStallWatchdog() {
  if (!watchdogActive_) return;
  watchdogActive_ = false;
  ResetAllStallStates();
  if (watchdogTimer_.isActive()) {
    watchdogTimer_.stop();
    HOST_INFO("[VLCPlayer] Stopped stall watchdog timer (id=%p)", static_cast<void*>(this));
  }
}

// Second half of a nudge: the player was paused earlier and is started again when its timer fires.
// False means only that the timer id is not one of these; true says that the id was dealt with,
// even if nothing was started.
bool VLCPlayer::HandlePendingPlayTimer(quintptr timerId) {
  auto found = pendingPlayTimers_.find(timerId);
  if (found == pendingPlayTimers_.end()) return false;
  libvlc_media_player_t* player = found->second;
  // Removed before anything else, so each entry is acted on at most once.
  pendingPlayTimers_.erase(found);
  const LibVlcFunctions f = Functions();
  if (!f.loaded || !f.libvlc_media_player_play || !player) return true;
  bool wasPlaying = f.libvlc_media_player_is_playing && f.libvlc_media_player_is_playing(player);
  if (wasPlaying) {
    // The pause never took effect (a stream that cannot pause): no Paused
    // and no Playing will come for this nudge.
    nudgePausePending_.erase(player);
    return true;
  }
  // Marked before the call, as LibVLC may deliver the Playing event on its own thread before play
  // returns.
  nudgeResumePending_.insert(player);
  f.libvlc_media_player_play(player);
  return true;
}

// The timers are keyed by id, so the entries of a player are found by value, however many there
// are. The two nudge marks go as well, so that a later genuine Paused or Playing is not taken for
// part of a nudge.
void VLCPlayer::ForgetPendingPlays(libvlc_media_player_t* player) {
  if (!player) return;
  std::erase_if(pendingPlayTimers_, [player](const auto& entry) { return entry.second == player; });
  nudgePausePending_.erase(player);
  nudgeResumePending_.erase(player);
}

void VLCPlayer::Report(const char* name, const std::string& argument) {
  // The text is lent for the duration of the call only; with no callback set the event is dropped.
  if (eventCallback_) eventCallback_(name, argument.c_str());
}

}  // namespace orvel::player
