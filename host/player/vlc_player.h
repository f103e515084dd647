#pragma once
// VLCPlayer: one window's LibVLC player. It plays one stream (the single
// player) or, in multiview, several tiles of which one is heard; it forwards
// LibVLC's events to the UI and watches playback for stalls.
//
// Threads: every public member runs on the GUI thread (the thread that owns
// this QObject). LibVLC calls OnVlcEvent on its own threads; that function
// only copies the event and posts it to the GUI thread, where
// ProcessVLCEvent handles it. Events still queued when the player is
// destroyed are dropped. Every stop of a player runs on the player's command
// queue, off the GUI thread: SetMedia's (with the new media's start and the
// picture's reset), StopInternal's, a stalled tile's restart and Cleanup's
// (with the releases). While a queued job has not finished, Play, Pause,
// SeekTo and SetVolume go behind it in order; multiview waits for it, and
// destruction waits for the queue at its very end. mediaChanging() is true
// while a media change is under way.
//
// Ownership and lifetime:
//   - The player owns its LibVLC instance, media players and media (one
//     reference each) and the video surfaces it creates on its VideoHost.
//     The VideoHost must outlive the player (or the player must be
//     destroyed first); it is never owned.
//   - The event callback receives (event name, argument); an empty argument
//     means the event carries none. It is called on the GUI thread only, and
//     never after Cleanup() or destruction.
//   - The first picture of each media set by SetMedia that reaches the
//     window's frame buffer is reported once, as the event
//     "mediaPlayerEvent" with the argument {"type":274,"voutCount":1} (the
//     number of LibVLC's video output event): the moment the window can show
//     the media, which LibVLC's own events do not mark.
//   - A stream added to or removed from the single player's media is
//     reported as "mediaPlayerEvent" with {"type":276} or {"type":277}
//     (LibVLC's numbers): the track lists changed.
//   - No member throws. Operations that need a LibVLC function the library
//     lacks log and do nothing (or answer false).
//
// Timers: the stall watchdog ticks every 1000 ms while it runs; a nudge's
// deferred play fires once after 300 ms. Both are this object's own timers;
// OnStallWatchdogTick() and HandlePendingPlayTimer() may also be called
// directly.
//
// Use: the window makes its video layer (VideoWidgetHost, player/view/),
// constructs the player, calls Initialize(&layer) and SetEventCallback(), and
// calls Resize() with the area below its title band. Direct queries (time,
// length, track lists) go through Functions() on mediaPlayer(), which is null
// while multiview is on.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "libvlc_functions.h"
#include "multiview_grid.h"
#include "owned_handle.h"
#include "player_command_queue.h"
#include "stall_detector.h"
#include "video_host.h"

namespace orvel::player {

struct MultiViewTile {
  VideoSurface* window = nullptr;  // not destroyed with the record
  std::shared_ptr<VideoFrameBuffer> frames;  // outlives `player` (declared first)
  OwnedHandle<libvlc_media_player_t> player;
  std::string name;
  std::string url;
  bool isOriginal = false;  // the single player, lent to multiview
  StallState stall;
  uint64_t start = 0;  // which start of a stream in a tile its start check belongs to
};

// A LibVLC event copied off LibVLC's thread.
struct PlayerEvent {
  int type = 0;
  const void* source = nullptr;  // the emitting media player, for identity only
  float bufferPercent = 0.f;
  int64_t timeMs = 0;
  double position = 0.0;
  bool seekable = false;
  // The single player's media change it came from (see mediaGeneration_).
  uint64_t generation = 0;
};

class VLCPlayer : public QObject {
  Q_OBJECT
 public:
  using EventCallback = std::function<void(const char* name, const char* argument)>;

  explicit VLCPlayer(QObject* parent = nullptr);
  // Uses `functions` instead of the process-wide table (diagnostics, tests).
  explicit VLCPlayer(LibVlcFunctions functions, QObject* parent = nullptr);
  ~VLCPlayer() override;

  // --- creation and teardown ---
  // Creates the video surface on `parent`, the LibVLC instance (with
  // `extraInstanceArgs` after the player's own arguments, e.g. an audio
  // output) and the single media player, attaches its events and sets the
  // volume to 100. Once, right after construction.
  bool Initialize(VideoHost* parent, const std::vector<std::string>& extraInstanceArgs = {});
  void Cleanup();

  // --- media and playback ---
  // The caller owns the result (release with libvlc_media_release).
  libvlc_media_t* CreateMedia(const std::string& url);
  bool SetMedia(const std::string& url, const std::string& title, int networkCacheMs,
                int initialSeekPositionMs, bool isLiveStream, bool supportsTimeshift,
                bool isInTimeshiftMode);
  void Play();
  void Pause();
  bool IsPlaying();
  bool SeekTo(int64_t timeMs);
  void StopInternal(bool suppressStoppedEvent);
  void SetVolume(int volume);
  void Resize(int x, int y, int width, int height);
  void EnsureZOrder();
  void SendSubtitleTracks();
  void StartStallWatchdog();
  void StopStallWatchdog();
  bool HandlePendingPlayTimer(quintptr timerId);
  // True while a media change posted by SetMedia has not finished: the
  // player's time, length and tracks are still the previous media's.
  bool mediaChanging() const { return changesUnderWay_.load() > 0; }
  // Blocks until the media change under way (if any) is done.
  void WaitForCommands() { commands_->Drain(); }

  // --- events and stall detection ---
  static void OnVlcEvent(const libvlc_event_t* event, void* userData);
  void ProcessVLCEvent(const PlayerEvent& event);
  void OnStallWatchdogTick();

  // --- multiview ---
  bool EnableMultiView();
  bool DisableMultiView();
  // Adds a tile while multiview is on and holds fewer than
  // kMaxMultiViewTiles; false otherwise.
  bool MvAddStream(const std::string& url, const std::string& name);
  bool MvReplaceActive(const std::string& url, const std::string& name);
  bool MvRemoveActive();
  bool MvSwapTiles(int from, int to);
  bool MvPromoteActiveAndExit();
  // The preview shows the active tile over the whole area (the others keep
  // playing underneath, silent) and follows the active tile; leaving it
  // brings the grid back. Leaving without a preview leaves multiview.
  bool MvEnterFullscreen();
  bool MvExitFullscreen();
  // One tile's sound, `volume` from 0.0 (muted) to 1.0; the next change of
  // the active tile sets the sound of every tile again.
  bool MvSetStreamVolume(int index, double volume);
  // A tile's stream that shows no picture within this time says so in its
  // tile (a server that never answers gives LibVLC no error to report).
  static constexpr int kTileStartTimeoutMs = 15000;
  static constexpr const char* kTileNoPictureText = "No picture: the channel does not answer";
  void SetTileStartTimeoutMs(int ms) { tileStartTimeoutMs_ = ms; }
  void SetActiveIndexSafe(int index);
  void UpdateActiveAudio();
  void UpdateGridLayout();
  void UpdateMultiViewScaling();
  static CellRect GetGridCellRect(int width, int height, size_t count, size_t index);
  float ComputeFitScale(libvlc_media_player_t* player, int width, int height);
  void ApplyVideoScale(libvlc_media_player_t* player, float factor);

  // --- what the window and the channel handler read ---
  void SetEventCallback(EventCallback callback) { eventCallback_ = std::move(callback); }
  LibVlcFunctions Functions() const;
  libvlc_media_player_t* mediaPlayer() const { return mediaPlayer_.get(); }
  bool hasMedia() const { return media_.get() != nullptr; }
  VideoSurface* videoSurface() const { return videoHwnd_; }
  VideoHost* parentHost() const { return parentHwnd_; }
  int volume() const { return volume_; }
  bool isMultiViewMode() const { return isMultiViewMode_; }
  int activeIndex() const { return activeIndex_; }
  bool isPreviewing() const { return previewOn_; }
  const std::vector<MultiViewTile>& tiles() const { return tiles_; }
  bool watchdogActive() const { return watchdogActive_; }
  const StallState& stallState() const { return stallState_; }
  const std::string& currentUrl() const { return currentUrl_; }

 private:
  void Report(const char* name, const std::string& argument = {});
  void CheckPlayerForStall(libvlc_media_player_t* player, libvlc_media_t* media, StallState& stall,
                           const std::string& label, const std::string& url, bool restorePosition,
                           bool isSinglePlayer);
  void NudgePlayer(libvlc_media_player_t* player);
  void RestartMediaPreservingTime();
  void RestartTile(libvlc_media_player_t* player, const std::string& url, bool restorePosition);
  void ResetAllStallStates();
  void DestroyPlayerWindow(MultiViewTile& tile);
  // The grid cell of a tile, or the whole area for the previewed one.
  CellRect TileCell(QSize area, size_t index) const;
  void ForgetPendingPlays(libvlc_media_player_t* player);
  void AttachTileEvents(libvlc_media_player_t* player);
  void ReleaseTile(MultiViewTile& tile);
  // Checks, once the start time-out has passed, that the stream `tile` has
  // just been given showed a picture, or puts the tile's message up.
  // Answers the picture count the check compares with: a media change whose
  // old stream stops later on the command queue moves it on at that stop.
  std::shared_ptr<std::atomic<uint64_t>> WatchTileStart(MultiViewTile& tile);
  // A tile player's stop and its new media run on the command queue (a stop
  // waits for the input to end, a stalled one's read to time out), holding
  // their own references to the player and its frame buffer, as the tile
  // may go meanwhile. `media` is taken over.
  struct TileMediaChange {
    bool quietStop = false;  // the lent single player's stop is not the user's
    int64_t seekMs = 0;
    std::shared_ptr<std::atomic<uint64_t>> startMark;
  };
  void PostTileMediaChange(libvlc_media_player_t* player, libvlc_media_t* media,
                           std::shared_ptr<VideoFrameBuffer> frames, TileMediaChange change);
  void PostTileStop(libvlc_media_player_t* player, std::shared_ptr<VideoFrameBuffer> frames);
  // DisableMultiView after the wait for the queue (or without it, when the
  // caller's own media change is what the queue holds).
  bool LeaveMultiView();
  void ClearTiles();
  int OriginalTileIndex() const;
  void ApplyUserSound();
  bool StopWouldReportStopped(libvlc_media_player_t* player);
  static bool StopWouldReportStopped(const LibVlcFunctions& f, libvlc_media_player_t* player);
  static void StartPlayback(const LibVlcFunctions& f, libvlc_media_player_t* player, int userVolume);
  // Runs `command` behind the media change under way, or at once when none is.
  void InOrder(std::function<void()> command);
  OwnedHandle<libvlc_media_t> MakeMedia(const std::string& url);
  // At an error or the end of the single player's media that showed no
  // picture of its own, the kept picture is dropped.
  void ForgetPictureOfAnotherMedia(const void* source);
  void ForgetPictureAtTheEnd(const PlayerEvent& event);
  // A time or position the single player reported for the media before the
  // latest SetMedia.
  bool IsFromAnEarlierMedia(const PlayerEvent& event) const;
  void WatchForFirstPicture();

  std::optional<LibVlcFunctions> fixedFunctions_;

  OwnedHandle<libvlc_instance_t> vlcInstance_;
  OwnedHandle<libvlc_media_player_t> mediaPlayer_;
  OwnedHandle<libvlc_media_t> media_;
  libvlc_event_manager_t* eventManager_ = nullptr;
  VideoHost* parentHwnd_ = nullptr;
  VideoSurface* videoHwnd_ = nullptr;
  std::shared_ptr<VideoFrameBuffer> videoFrames_;
  int volume_ = 100;
  bool watchdogActive_ = false;
  QTimer watchdogTimer_;
  StallState stallState_;
  std::string currentUrl_;
  // Pictures displayed when the current media was set: the media showed
  // one of its own once the count moved on.
  std::atomic<uint64_t> framesAtSetMedia_{0};
  std::string currentTitle_;
  int networkCacheMs_ = 5000;
  bool isLiveStream_ = true;
  bool supportsTimeshift_ = false;
  bool inTimeshiftMode_ = false;
  EventCallback eventCallback_;
  QMetaObject::Connection firstPictureWatch_;
  // Stops the player made itself (before new media, at a restart): their
  // Stopped events are not the UI's. Counted on the command queue before
  // each such stop, taken back as their events arrive.
  std::atomic<int> silentStops_{0};
  // Counts SetMedia calls (GUI thread); the command queue moves
  // playingGeneration_ to it once the previous media is stopped. A time or
  // position the previous media reports meanwhile is not the new one's.
  uint64_t mediaGeneration_ = 0;
  std::atomic<uint64_t> playingGeneration_{0};
  // Media changes posted and not yet done (a posted stop is none).
  std::atomic<int> changesUnderWay_{0};
  std::unordered_map<quintptr, libvlc_media_player_t*> pendingPlayTimers_;
  // A nudge's own pause and resume are not the user's: their Paused and
  // Playing events are neither forwarded nor allowed to stop or restart the
  // watchdog (which would wipe the escalation history).
  std::unordered_set<const void*> nudgePausePending_;
  std::unordered_set<const void*> nudgeResumePending_;
  bool isMultiViewMode_ = false;
  std::vector<MultiViewTile> tiles_;
  uint64_t tileStarts_ = 0;
  int tileStartTimeoutMs_ = kTileStartTimeoutMs;
  int activeIndex_ = 0;
  bool previewOn_ = false;
  // Last: destroyed first, so no job outlives the members it uses.
  std::unique_ptr<PlayerCommandQueue> commands_ = std::make_unique<PlayerCommandQueue>();
};

}  // namespace orvel::player
