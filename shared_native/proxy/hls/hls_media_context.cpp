/*
 * Serves one HLS stream through local routes: playlists are fetched upstream, checked, parsed and
 * rewritten so that the addresses in them lead back here, and the key and segment requests that
 * follow are answered from the cache or from upstream. A key, variant or subtitle URL is honoured
 * only after a rewritten playlist has issued it, and a segment only by an id recorded the same
 * way, so a playlist has to be served first. Serving a media playlist also starts a background
 * pass that caches upcoming segments. mutex_ guards the playlist and bookkeeping state,
 * prefetch_mutex_ the thread of that pass.
 */
#include "proxy/hls/hls_media_context.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "frame/credential_mask.h"
#include "hls/hls_playlist.h"
#include "proxy/http_fetcher.h"
#include "proxy/leading_number.h"
#include "proxy/upstream_failure.h"
#include "proxy/vod/byte_range.h"

namespace vp {

namespace {

constexpr const char* kPlaylistType = "application/vnd.apple.mpegurl";

// substr shortens to what is there, so a text shorter than the prefix compares unequal instead of
// being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Leading blanks and a sign allowed, trailing text ignored.
bool begins_with_number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // Only the presence of a number counts, its value is dropped: "6.006" passes, while "" and "abc"
  // leave end at begin and fail.
  std::strtod(begin, &end);
  return end != begin;
}


// Calls `fn(raw, trimmed, has_newline)` for each line of `body` (ending at LF).
template <typename Fn>
void for_each_line(const std::string& body, Fn&& fn) {
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    bool has_newline = end != std::string::npos;
    // A last line without LF ends at the body's end. "a\nb" gives "a" with has_newline true, then
    // "b" with false; a body that ends in LF yields no extra empty line.
    if (!has_newline) end = body.size();
    std::string_view raw(body.data() + start, end - start);
    // Both views point into `body`, so `fn` must copy whatever it keeps longer than the body
    // lives. The raw view still holds a CR before the LF.
    fn(raw, catalog::hls::trim(raw), has_newline);
    start = end + 1;
  }
}

// Replaces the value of every attribute called `name` (whole attribute
// names, quoted or not) with what `replace` makes of its unquoted value,
// written quoted. A tag may name an attribute more than once; the attribute
// reader takes the last, players may take any, so none may be left pointing
// upstream. Unchanged when there is none.
template <typename Replace>
std::string replace_attribute(std::string_view line, std::string_view name, Replace replace) {
  size_t colon = line.find(':');
  // Without a colon the tag has no attribute list and is copied as it is.
  if (colon == std::string_view::npos) return std::string(line);
  std::string out(line.substr(0, colon + 1));
  size_t i = colon + 1;
  while (i < line.size()) {
    size_t equals = line.find('=', i);
    if (equals == std::string_view::npos) break;
    std::string_view attribute = catalog::hls::trim(line.substr(i, equals - i));
    size_t value_start = equals + 1;
    size_t value_end;
    bool quoted = value_start < line.size() && line[value_start] == '"';
    if (quoted) {
      size_t close = line.find('"', value_start + 1);
      // Searching for the closing quote first keeps commas inside a quoted value from ending it.
      // value_end is one past that quote, or the line's end when the quote is never closed.
      value_end = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      // find gives npos for the last attribute, which min turns into the line's length.
      value_end = std::min(line.find(',', value_start), line.size());
    }
    if (attribute == name) {
      std::string_view value = line.substr(value_start, value_end - value_start);
      // Strips the quotes, allowing for a missing closing one: "a.key" with both quotes is 7
      // characters and gives substr(1, 5), with only the opening quote it is 6 and gives the same
      // 5. A lone quote gives an empty value.
      if (quoted) value = value.substr(1, value.size() >= 2 && value.back() == '"' ? value.size() - 2 : value.size() - 1);
      // The name is copied from the line with its blanks and "=", so only the value changes.
      out.append(line.substr(i, value_start - i));
      out += '"';
      out += replace(value);
      out += '"';
    } else {
      out.append(line.substr(i, value_end - i));
    }
    // Text between the value and the next comma is passed through unchanged, so a malformed list
    // loses nothing.
    size_t comma = line.find(',', value_end);
    if (comma == std::string_view::npos) {
      out.append(line.substr(value_end));
      return out;
    }
    out.append(line.substr(value_end, comma + 1 - value_end));
    i = comma + 1;
  }
  // Reached when the list ends in a comma or when what is left has no "=". i is at most the line's
  // length here, which substr accepts.
  out.append(line.substr(i));
  return out;
}

// The old value is ignored because callers have already resolved it. The name must match as a
// whole, so SERVER-URI is not touched by a replacement of URI.
std::string replace_uri_attribute(std::string_view line, const std::string& value) {
  return replace_attribute(line, "URI", [&](std::string_view) { return value; });
}

// Attributes other than URI that name resources the proxy does not serve:
// a content steering manifest, interstitial assets and asset lists. Left
// relative they would resolve against the loopback address; they are
// resolved against the playlist that names them instead.
constexpr std::string_view kUpstreamAttributes[] = {"SERVER-URI", "X-ASSET-URI", "X-ASSET-LIST"};

// The tag with those attributes made absolute; none when it has none.
std::optional<std::string> resolve_upstream_attributes(std::string_view line, const std::string& from) {
  std::optional<std::string> out;
  for (std::string_view name : kUpstreamAttributes) {
    // Each round works on the result of the one before, so a tag with two of these attributes gets
    // both resolved.
    std::string_view current = out ? std::string_view(*out) : line;
    if (!catalog::hls::find_hls_attribute(current, name)) continue;
    // `current` may view the string held by `out`. The new string is complete before it is
    // assigned, so the view is not read after its text is gone.
    out = replace_attribute(current, name, [&](std::string_view value) {
      return catalog::hls::resolve_url(from, std::string(value));
    });
  }
  return out;
}

// Media extensions a segment address may carry: players (ffmpeg's HLS
// reader among them) refuse segments whose name does not fit their format.
constexpr std::string_view kSegmentExtensions[] = {".ts", ".m4s", ".mp4", ".m4v", ".m4a", ".aac", ".vtt",
                                                   ".webvtt", ".cmfv", ".cmfa", ".mp3", ".ac3", ".ec3"};

// Gives the extension to append to a segment's local address, or "" when it is not in the list.
// The comparison is case-sensitive. "a/seg1.ts?x=1" gives ".ts".
std::string segment_extension(const std::string& url) {
  // The query and fragment go first, since a dot or slash inside them would mislead the search
  // below.
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory or host name: "v1.2/seg" has
  // no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
  std::string ext = path.substr(dot);
  for (std::string_view known : kSegmentExtensions) {
    if (ext == known) return ext;
  }
  return "";
}

// Judged by the upstream URL's path alone, not by the upstream's Content-Type. An address without
// an extension falls through to the MPEG transport stream type.
std::string content_type_for(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  auto ends = [&](std::string_view suffix) {
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends(".m4s") || ends(".mp4") || ends(".m4v") || ends(".cmfv")) return "video/mp4";
  if (ends(".aac")) return "audio/aac";
  if (ends(".vtt") || ends(".webvtt")) return "text/vtt";
  return "video/mp2t";
}

// handle_segment accepts the same list that segment_extension writes from; an extension missing
// here would make addresses already handed out answer 404.
bool is_known_extension(std::string_view ext) {
  for (std::string_view known : kSegmentExtensions) {
    if (ext == known) return true;
  }
  return false;
}

// Ids become lookup keys and parts of cache names, so only the exact form is let through: 64
// digits, lower case. Upper-case hex, dots and slashes are refused.
bool is_segment_id(const std::string& id) {
  if (id.size() != 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<uint8_t> to_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The inclusive bytes of a resource of `size` bytes that a range names;
// nothing when it names none of them.
std::optional<std::pair<int64_t, int64_t>> resolve_range(const ByteRange& range, int64_t size) {
  // Both ends of the result are inclusive and lie inside the resource, so callers can compute a
  // length as last - first + 1 without further checks.
  if (size <= 0) return std::nullopt;
  if (range.suffix) {
    if (range.start >= 0) return std::nullopt;
    // A suffix has a negative start: -500 of 2000 bytes gives 1500 to 1999, and -500 of 300 bytes
    // is cut to the whole, 0 to 299.
    return std::pair{std::max<int64_t>(size + range.start, 0), size - 1};
  }
  if (range.start < 0 || range.start >= size) return std::nullopt;
  // An end past the resource is cut: 100 to 9999 of 1000 bytes gives 100 to 999. The end is taken
  // to be no smaller than the start, which requested_range makes sure of.
  return std::pair{range.start, range.has_end ? std::min(range.end, size - 1) : size - 1};
}

// The length after "/" of a Content-Range ("bytes */N" included), or -1.
int64_t content_range_total(const HttpFetchResult& result) {
  // The length the fetcher already worked out is preferred; the header is read only when there is
  // none.
  if (result.total_length > 0) return result.total_length;
  auto it = result.headers.find("content-range");
  if (it == result.headers.end()) return -1;
  size_t slash = it->second.rfind('/');
  if (slash == std::string::npos) return -1;
  return leading_int64(it->second.substr(slash + 1)).value_or(-1);
}

// The piece a request names exactly, when it names its first and last byte.
bool names_piece(const ByteRange& range) { return range.has_end && !range.suffix && range.start >= 0; }

}  // namespace

// cache_ is built from config_ and master_url_, not from the parameters, which have been moved
// from by then. Members are initialised in the order they are declared, so both must stay declared
// before cache_.
HlsMediaContext::HlsMediaContext(std::string media_id, std::string master_url, HlsMediaConfig config, Headers headers,
                                 LogSink log_sink, int32_t variant_mode)
    : media_id_(std::move(media_id)),
      master_url_(std::move(master_url)),
      config_(std::move(config)),
      headers_(std::move(headers)),
      log_sink_(std::move(log_sink)),
      variant_mode_(variant_mode),
      cache_(config_.cache_dir, master_url_, config_.segment_budget) {
  log("[HLS] Created context for " + media_id_ + " url=" + catalog::log::mask_credentials(master_url_));
}

HlsMediaContext::~HlsMediaContext() {
  // Set before the join so that a pass still at work stops at its next check.
  stopped_ = true;
  // The last reference may be the prefetch thread's own: it cannot join
  // itself and ends on its own right after.
  std::lock_guard lock(prefetch_mutex_);
  if (prefetch_thread_.joinable()) {
    if (prefetch_thread_.get_id() == std::this_thread::get_id()) {
      prefetch_thread_.detach();
    } else {
      // A working pass holds a shared_ptr to this object, so when another thread runs the
      // destructor the pass has already let go or will find its weak_ptr empty. It no longer needs
      // prefetch_mutex_, so joining with the lock held cannot block on it.
      prefetch_thread_.join();
    }
  }
}

// Ends logging and waits for the running pass. A second call finds no joinable thread and returns;
// a call from the prefetch thread itself skips the join, which a thread cannot do on itself.
void HlsMediaContext::stop() {
  stopped_ = true;
  {
    std::lock_guard lock(mutex_);
    log_sink_ = nullptr;
  }
  // Taken out under the lock so no pass can start after it; joined without
  // it, since the pass takes the lock once more as it ends.
  std::thread pass;
  {
    std::lock_guard lock(prefetch_mutex_);
    if (prefetch_thread_.joinable() && prefetch_thread_.get_id() != std::this_thread::get_id()) {
      // Moving leaves prefetch_thread_ empty, so the destructor has nothing left to join.
      pass = std::move(prefetch_thread_);
    }
  }
  if (pass.joinable()) pass.join();
}

void HlsMediaContext::log(const std::string& message) {
  if (stopped_) return;
  // Copied so that this method does not hold mutex_ while the sink runs. Some callers,
  // parse_master among them, do hold it, so a sink must not wait for another thread that needs
  // mutex_.
  LogSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = log_sink_;
  }
  if (sink) sink("[" + media_id_ + "] " + message);
}

void HlsMediaContext::log_verbose(const std::string& message) {
  if (config_.log_level >= 2) log(message);
}

// Returns a copy, since the next master playlist clears and refills the list.
std::vector<HlsVariant> HlsMediaContext::variants() const {
  std::lock_guard lock(mutex_);
  return variants_;
}

// Ids come in playlist order and may repeat: byte ranges of one resource share its id, and
// initialisation sections are included.
std::vector<std::string> HlsMediaContext::segment_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& entry : segments_) ids.push_back(entry.id);
  return ids;
}

// The name a whole segment or a piece has in the cache. Offset 1000 with length 500 names bytes
// 1000 to 1499. handle_segment builds last_segment_key_ in the same form, and the prefetch finds
// its place by comparing the two.
std::string HlsMediaContext::SegmentEntry::cache_name() const {
  if (!range) return id;
  return SegmentCache::piece_name(id, range->offset, range->offset + range->length - 1);
}

// Tells whether the media playlist parsed last lacked #EXT-X-ENDLIST. Subtitle playlists do not
// change it.
bool HlsMediaContext::is_live() const {
  std::lock_guard lock(mutex_);
  return is_live_;
}

// The one way to the upstream for playlists, keys and segments. `failure`, when given, receives
// the status to report to the player, and 0 if the context was stopped meanwhile. A URL with a
// lasting refusal on record is answered from refused_ without a request.
std::optional<HttpFetchResult> HlsMediaContext::fetch_upstream(
    const std::string& url, int64_t first, int64_t last, int32_t* failure,
    const std::function<bool(const HttpFetchResult&, const uint8_t*, size_t)>& sink) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = refused_.find(url); it != refused_.end()) {
      if (failure) *failure = it->second;
      // Carries the status only, no body or headers, so callers must test the status before using
      // the rest.
      HttpFetchResult refused;
      refused.status = it->second;
      return refused;
    }
  }
  // A copy, so the configured User-Agent replaces one passed in for this request without altering
  // headers_.
  Headers headers = headers_;
  if (!config_.user_agent.empty()) headers["User-Agent"] = config_.user_agent;
  HttpFetcher fetcher([this](const std::string& line) { log_verbose("[HTTP] " + line); });
  // A silent upstream stays silent: its player hears 504 after one wait.
  RetryPolicy policy{3, 100, true, false};
  // An open end is sent as the largest last byte, which servers cut to the
  // resource's end.
  if (first >= 0 && last == -1) last = std::numeric_limits<int64_t>::max() - 1;
  // Must follow the open-end test above: turned into -1 any earlier, a fetch of the whole resource
  // would become a range request. A suffix range has a negative first byte and keeps its -1.
  if (last == kWhole) last = -1;
  std::optional<HttpFetchResult> result = fetcher.fetch(url, first, last, headers, 0, policy, sink);
  // A fetch that ends after a stop says nothing about the upstream, so it is not reported as a
  // failure.
  const int32_t status = stopped_ ? 0 : failure_status(result, fetcher.timed_out());
  if (failure) *failure = status;
  if (is_lasting_refusal(status)) {
    log("[HLS] Upstream answered " + std::to_string(status) + ": not asked again until the media is prepared again");
    std::lock_guard lock(mutex_);
    // Keyed by the exact URL, so the same resource with another query is still asked for.
    refused_[url] = status;
  }
  return result;
}

// Lets refused URLs be asked again. Issued addresses and cached segments stay valid.
void HlsMediaContext::new_playback() {
  std::lock_guard lock(mutex_);
  refused_.clear();
}

// Fetches a whole resource into memory and gives nothing unless it arrived complete with 200 or
// 206. When `failure` is given it is never 0 on an empty result, so callers can turn it straight
// into an answer.
std::optional<std::vector<uint8_t>> HlsMediaContext::fetch_bytes(const std::string& url, int32_t* failure) {
  std::optional<HttpFetchResult> result = fetch_upstream(url, 0, kWhole, failure);
  if (!result || (result->status != 200 && result->status != 206) || result->truncated) {
    if (failure && *failure == 0) *failure = 502;  // a cut answer
    return std::nullopt;
  }
  return std::move(result->body);
}

namespace {

// What a playlist answer's Content-Type may not be: media of its own.
bool names_media(std::string type) {
  // Lower-cased first because media types ignore case. "Audio/X-MPEGURL; charset=utf-8" becomes
  // "audio/x-mpegurl" and is accepted, "video/mp2t" is refused, and a type outside these families
  // is left to the check of the content.
  for (char& c : type) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  type = type.substr(0, type.find(';'));
  // Playlists are commonly sent as audio/mpegurl or audio/x-mpegurl, so this family needs the
  // exception.
  if (starts_with(type, "audio/")) return type.find("mpegurl") == std::string::npos;
  return starts_with(type, "video/") || starts_with(type, "image/");
}

constexpr std::string_view kPlaylistStart = "#EXTM3U";

// Leading blanks and a UTF-8 byte order mark skipped.
std::string_view after_blanks(std::string_view text) {
  if (starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n')) {
    text.remove_prefix(1);
  }
  return text;
}

// Whether the text received so far may still be the start of a playlist.
bool may_begin_playlist(std::string_view received) {
  std::string_view text = after_blanks(received);
  // Compares only as much as has arrived: "#EXT" still fits, blanks alone fit with n = 0, and
  // "<html" fails at its first character.
  size_t n = std::min(text.size(), kPlaylistStart.size());
  return text.substr(0, n) == kPlaylistStart.substr(0, n);
}

// A Content-Type as a log may show it: printable and short.
std::string shown_type(const std::string& type) {
  std::string out;
  // The text comes from upstream, so control characters such as line breaks must not reach the
  // log. Bytes of 0x80 and above fail the test whether char is signed or not.
  for (char c : type.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

}  // namespace

// Fetches a playlist and returns either `refused`, an answer ready for the player, or `text`, a
// body that starts with #EXTM3U. Callers must test `refused` first. `url` is the address after
// redirects, which relative URIs resolve against.
HlsMediaContext::FetchedText HlsMediaContext::fetch_playlist(const std::string& url, const std::string& what) {
  std::string body;
  std::string refusal;  // why the answer is no playlist
  // Checked as the bytes arrive, so a media stream handed over as a
  // playlist ends after its first bytes.
  auto sink = [&](const HttpFetchResult& head, const uint8_t* data, size_t size) {
    if (head.status < 200 || head.status > 299) return true;  // a failure's body is not read
    // The body is empty only until the first bytes are kept, so the type is checked once, before
    // anything is stored.
    if (body.empty()) {
      auto type = head.headers.find("content-type");
      if (type != head.headers.end() && names_media(type->second)) {
        refusal = "Content-Type " + shown_type(type->second);
        return false;
      }
    }
    body.append(reinterpret_cast<const char*>(data), size);
    if (!may_begin_playlist(body)) {
      refusal = "no #EXTM3U first line";
      return false;
    }
    return true;
  };
  int32_t failure = 0;
  std::optional<HttpFetchResult> result = fetch_upstream(url, 0, kWhole, &failure, sink);
  FetchedText fetched;
  fetched.url = result && !result->effective_url.empty() ? result->effective_url : url;
  if (failure != 0 || !result) {
    log("[HLS] Failed to fetch " + what + " playlist (" + std::to_string(failure ? failure : 502) + ")");
    fetched.refused = failure_response(failure ? failure : 502);
    return fetched;
  }
  // An answer refused by the sink was broken off on purpose, so a cut is reported only when there
  // is no refusal.
  if (refusal.empty() && result->truncated) {
    log("[HLS] Failed to fetch " + what + " playlist (cut short)");
    fetched.refused = failure_response(502);
    return fetched;
  }
  // The sink lets blanks through and does not see an empty body, so both are caught here.
  if (refusal.empty() && after_blanks(body).empty()) refusal = "empty answer";
  // A body that ends early, such as "#EXT" alone, passes the sink's check of a partial start and
  // fails this full one.
  if (refusal.empty() && !starts_with(after_blanks(body), kPlaylistStart)) refusal = "no #EXTM3U first line";
  if (!refusal.empty()) {
    log("[HLS] Refused " + what + " playlist from " + catalog::log::mask_credentials(url) +
        ": not an HLS playlist (" + refusal + ")");
    HttpResponse answer = failure_response(502);
    std::string text = "Upstream answer is not an HLS playlist";
    answer.body.assign(text.begin(), text.end());
    // The body was replaced, so the length header has to be set again to match it.
    answer.headers["Content-Length"] = std::to_string(answer.body.size());
    fetched.refused = std::move(answer);
    return fetched;
  }
  fetched.text = std::move(body);
  return fetched;
}

std::string HlsMediaContext::issue_address(const std::string& base, const std::string& route,
                                           const std::string& absolute_url) {
  {
    std::lock_guard lock(mutex_);
    // The URL is recorded unencoded, while the address carries it encoded. was_issued compares
    // exactly, so handlers need the decoded value.
    issued_urls_.insert(absolute_url);
  }
  return base + route + url_encode(absolute_url);
}

std::string HlsMediaContext::issue_segment(const std::string& absolute_url) {
  // The id is derived from the URL, so parse_variant and rewrite_variant, which both call this for
  // the same segment, arrive at the same id. emplace leaves an existing entry as it is.
  std::string id = SegmentCache::segment_name(absolute_url);
  std::lock_guard lock(mutex_);
  segment_urls_.emplace(id, absolute_url);
  return id;
}

bool HlsMediaContext::was_issued(const std::string& url) const {
  std::lock_guard lock(mutex_);
  return issued_urls_.count(url) > 0;
}

// Lets a rendition report be sent to the subtitle route when the master playlist listed its target
// as subtitles.
bool HlsMediaContext::is_subtitle_playlist(const std::string& url) const {
  std::lock_guard lock(mutex_);
  return subtitle_urls_.count(url) > 0;
}

// ---- master ----

HttpResponse HlsMediaContext::handle_master(const std::string& base) {
  log("[HLS] Fetching master playlist: " + catalog::log::mask_credentials(master_url_));
  FetchedText fetched = fetch_playlist(master_url_, "master");
  if (fetched.refused) return std::move(*fetched.refused);
  const std::string* body = &fetched.text;
  // A media playlist handed over as the master is served as one.
  bool has_variants = body->find("#EXT-X-STREAM-INF") != std::string::npos;
  // Both signs of a media playlist count only when there is no variant. A playlist with neither is
  // handled as a master with no variants.
  if (!has_variants && (body->find("#EXTINF") != std::string::npos ||
                        body->find("#EXT-X-TARGETDURATION") != std::string::npos)) {
    log("[HLS] Master URL names a media playlist");
    return serve_media_playlist(*body, fetched.url, base, PlaylistKind::Media);
  }
  // Parsed before it is rewritten, so a master with a bad BANDWIDTH is answered with an error
  // before any address is issued.
  if (auto error = parse_master(*body)) return HttpResponse::internal_error(*error);
  return HttpResponse::ok(to_bytes(rewrite_master(*body, base, fetched.url)), kPlaylistType);
}

std::optional<std::string> HlsMediaContext::parse_master(const std::string& body) {
  // Held for the whole parse, during which log takes mutex_ again on the same thread, so the mutex
  // has to allow that.
  std::lock_guard lock(mutex_);
  variants_.clear();
  std::string pending;
  std::optional<std::string> error;
  for_each_line(body, [&](std::string_view, std::string_view line, bool) {
    if (line.empty() || error) return;
    if (starts_with(line, "#EXT-X-STREAM-INF:")) {
      // Kept until the next line that is not a tag; blank lines and other tags in between do not
      // clear it. A second #EXT-X-STREAM-INF before any URI replaces the first.
      pending = std::string(line);
    } else if (line[0] != '#' && !pending.empty()) {
      HlsVariant variant;
      variant.uri = std::string(line);
      // A missing BANDWIDTH leaves the field at its default; only one that is present without a
      // number is an error. After an error the remaining lines are skipped.
      if (auto text = catalog::hls::find_hls_attribute(pending, "BANDWIDTH")) {
        auto value = leading_int64(*text);
        if (!value) {
          error = "Invalid BANDWIDTH in HLS playlist";
          return;
        }
        variant.bandwidth = *value;
      }
      variant.resolution = catalog::hls::find_hls_attribute(pending, "RESOLUTION").value_or("");
      variant.codecs = catalog::hls::find_hls_attribute(pending, "CODECS").value_or("");
      variants_.push_back(std::move(variant));
      pending.clear();
    }
  });
  if (error) return error;
  log("[HLS] Parsed " + std::to_string(variants_.size()) + " variants");
  // The choice is only logged. The rewritten master still lists every variant and the player picks
  // for itself.
  if (const HlsVariant* chosen = select_variant()) {
    log("[HLS] Selected variant: " + std::to_string(chosen->bandwidth) + " bps");
  }
  return std::nullopt;
}

// Returns a pointer into variants_, so the caller must hold mutex_ and must not change the list
// while using it. Null when there are no variants.
const HlsVariant* HlsMediaContext::select_variant() const {
  if (variants_.empty()) return nullptr;
  std::vector<const HlsVariant*> sorted;
  for (const auto& variant : variants_) sorted.push_back(&variant);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HlsVariant* a, const HlsVariant* b) { return a->bandwidth < b->bandwidth; });
  if (variant_mode_ == 0) return sorted.front();
  // The middle by bandwidth, the upper one for an even count: of 800000, 2000000 and 5000000,
  // index 3 / 2 = 1 picks 2000000. Mode 0 would pick 800000, and a mode other than 0 and 1 picks
  // 5000000.
  if (variant_mode_ == 1) return sorted[sorted.size() / 2];
  return sorted.back();
}

std::string HlsMediaContext::rewrite_master(const std::string& body, const std::string& base,
                                            const std::string& playlist_url) {
  const std::string& from = playlist_url.empty() ? master_url_ : playlist_url;
  const std::string variant_route = "/hls/" + media_id_ + "/variant.m3u8?u=";
  std::string out;
  out.reserve(body.size() * 2);
  for_each_line(body, [&](std::string_view raw, std::string_view line, bool has_newline) {
    std::optional<std::string> resolved;
    if (!line.empty() && line[0] == '#') resolved = resolve_upstream_attributes(line, from);
    // From here `line` views `resolved`, which lives until the lambda returns.
    if (resolved) line = *resolved;
    if (line.empty() || (line[0] == '#' && !catalog::hls::find_hls_attribute(line, "URI"))) {
      // Untouched lines are copied raw, so their blanks and line endings survive.
      out.append(resolved ? line : raw);
      if (has_newline) out += '\n';
      return;
    }
    if (line[0] != '#') {
      // The URI is resolved before it is issued, so the recorded address is absolute and can be
      // fetched later without knowing this playlist.
      out += issue_address(base, variant_route, catalog::hls::resolve_url(from, std::string(line)));
    } else {
      std::string uri = catalog::hls::resolve_url(from, *catalog::hls::find_hls_attribute(line, "URI"));
      std::string address;
      if (starts_with(line, "#EXT-X-MEDIA:") && catalog::hls::find_hls_attribute(line, "TYPE") == "SUBTITLES") {
        address = issue_address(base, "/sub/" + media_id_ + "?u=", uri);
        std::lock_guard lock(mutex_);
        // Remembered so that rewrite_variant can tell subtitle playlists from other renditions.
        subtitle_urls_.insert(uri);
      } else if (starts_with(line, "#EXT-X-SESSION-KEY:")) {
        address = issue_address(base, "/key/" + media_id_ + "?u=", uri);
      } else if (starts_with(line, "#EXT-X-MEDIA:") || starts_with(line, "#EXT-X-I-FRAME-STREAM-INF:")) {
        // Audio and video renditions, I-frame playlists: media playlists.
        address = issue_address(base, variant_route, uri);
      } else {
        // Anything else (session data) is no playlist: the player fetches
        // it upstream, resolved so that it does not point at loopback.
        address = uri;
      }
      out += replace_uri_attribute(line, address);
    }
    out += '\n';
  });
  return out;
}

// ---- media playlists ----

HttpResponse HlsMediaContext::handle_variant(const std::string& variant_url, const std::string& base,
                                             const std::string& directives) {
  // Audio renditions are given this route too, so the segment list and the prefetch follow
  // whichever media playlist was served last.
  return fetch_media_playlist(variant_url, base, PlaylistKind::Media, directives);
}

HttpResponse HlsMediaContext::handle_subtitles(const std::string& playlist_url, const std::string& base) {
  return fetch_media_playlist(playlist_url, base, PlaylistKind::Subtitles);
}

HttpResponse HlsMediaContext::fetch_media_playlist(const std::string& url, const std::string& base,
                                                   PlaylistKind kind, const std::string& directives) {
  // The check uses the URL without the reload directives, because that is the form that was
  // issued.
  if (!was_issued(url)) return HttpResponse::not_found();
  const std::string what = kind == PlaylistKind::Media ? "variant" : "subtitle";
  log("[HLS] Fetching " + what + " playlist: " + catalog::log::mask_credentials(url));
  // A blocking reload asks upstream for the playlist that holds the named
  // segment or part; the playlist's own URL still resolves its URIs.
  std::string request_url = url;
  if (!directives.empty()) {
    // A fragment is not sent to a server, so directives added after one would be lost.
    // "live.m3u8?t=1#x" with "_HLS_msn=5" becomes "live.m3u8?t=1&_HLS_msn=5"; without a query the
    // joining sign is "?".
    const size_t fragment = request_url.find('#');
    if (fragment != std::string::npos) request_url.resize(fragment);
    request_url += (request_url.find('?') == std::string::npos ? "?" : "&") + directives;
  }
  FetchedText fetched = fetch_playlist(request_url, what);
  if (fetched.refused) return std::move(*fetched.refused);
  // Redirected: its URIs resolve against where it came from. A reload's
  // directives in that address never reach the segments' addresses.
  const std::string from = fetched.url == request_url ? url : fetched.url;
  return serve_media_playlist(fetched.text, from, base, kind);
}

HttpResponse HlsMediaContext::serve_media_playlist(const std::string& body, const std::string& url,
                                                   const std::string& base, PlaylistKind kind) {
  if (auto error = parse_variant(body, url, kind)) return HttpResponse::internal_error(*error);
  std::string rewritten = rewrite_variant(body, url, base);
  // Must come after parse_variant, which fills the segment list the pass reads. Subtitles do not
  // start a pass.
  if (kind == PlaylistKind::Media) start_prefetch();
  return HttpResponse::ok(to_bytes(rewritten), kPlaylistType);
}

std::optional<std::string> HlsMediaContext::parse_variant(const std::string& body, const std::string& url,
                                                          PlaylistKind kind) {
  // Held for the whole parse. issue_segment and log lock mutex_ again on this thread, so this too
  // depends on a mutex that can be taken twice.
  std::lock_guard lock(mutex_);
  // Gathered apart from segments_, so a playlist with an error leaves the previous list in place.
  std::vector<SegmentEntry> entries;
  bool ended = false;
  std::optional<std::string> error;
  std::optional<catalog::hls::HlsByteRange> next_range;
  int64_t previous_end = 0;
  for_each_line(body, [&](std::string_view, std::string_view line, bool) {
    if (line.empty() || error) return;
    if (starts_with(line, "#EXT-X-TARGETDURATION:")) {
      // 22 is the length of the tag with its colon; the offsets 8 and 17 below are derived the
      // same way and must change with their tags.
      if (!begins_with_number(std::string(line.substr(22)))) error = "Invalid EXT-X-TARGETDURATION in HLS playlist";
    } else if (starts_with(line, "#EXT-X-ENDLIST")) {
      ended = true;
    } else if (starts_with(line, "#EXTINF:")) {
      std::string_view rest = line.substr(8);
      // The title after the comma is cut off first: "#EXTINF:6.006,Title" tests "6.006", and
      // "#EXTINF:," tests an empty text and is an error.
      if (!begins_with_number(std::string(rest.substr(0, rest.find(','))))) error = "Invalid EXTINF in HLS playlist";
    } else if (starts_with(line, "#EXT-X-BYTERANGE:")) {
      // A range without an offset continues where the last one ended: after "500@1000", which
      // covers 1000 to 1499, a plain "300" starts at 1500.
      next_range = catalog::hls::parse_byte_range(catalog::hls::trim(line.substr(17)), previous_end);
    } else if (starts_with(line, "#EXT-X-MAP:")) {
      if (auto uri = catalog::hls::find_hls_attribute(line, "URI")) {
        // Initialisation sections join the list in playlist order, so the prefetch fetches them
        // ahead of the segments that need them.
        SegmentEntry entry{issue_segment(catalog::hls::resolve_url(url, *uri)), std::nullopt};
        if (auto range = catalog::hls::find_hls_attribute(line, "BYTERANGE")) {
          // A section's range without an offset starts at 0 and has no part in the running offset
          // of the segments.
          entry.range = catalog::hls::parse_byte_range(*range, 0);
        }
        entries.push_back(std::move(entry));
      }
    } else if (starts_with(line, "#EXT-X-PART:") || starts_with(line, "#EXT-X-PRELOAD-HINT:")) {
      // Parts and hints are served on request; the prefetch keeps to
      // whole segments.
      if (auto uri = catalog::hls::find_hls_attribute(line, "URI")) {
        issue_segment(catalog::hls::resolve_url(url, *uri));
      }
    } else if (line[0] != '#') {
      SegmentEntry entry{issue_segment(catalog::hls::resolve_url(url, std::string(line))), next_range};
      if (next_range) previous_end = next_range->offset + next_range->length;
      // A range belongs to one segment only; left set, it would also apply to the next one.
      next_range.reset();
      entries.push_back(std::move(entry));
    }
  });
  if (error) return error;
  // For subtitles the parse only validates the lines and records ids. Their segments must not
  // replace the list the prefetch works from.
  if (kind == PlaylistKind::Media) {
    segments_ = std::move(entries);
    is_live_ = !ended;
    log("[HLS] Parsed " + std::to_string(segments_.size()) + " segments, live=" + (is_live_ ? "true" : "false"));
  }
  return std::nullopt;
}

std::string HlsMediaContext::rewrite_variant(const std::string& body, const std::string& url,
                                             const std::string& base) {
  const std::string segment_route = base + "/seg/" + media_id_ + "/";
  std::string out;
  out.reserve(body.size() * 2);
  const std::string variant_route = "/hls/" + media_id_ + "/variant.m3u8?u=";
  for_each_line(body, [&](std::string_view raw, std::string_view line, bool has_newline) {
    std::optional<std::string> uri;
    std::optional<std::string> resolved;
    if (!line.empty() && line[0] == '#') {
      resolved = resolve_upstream_attributes(line, url);
      // Done before URI is looked up, so that the final replacement starts from the tag with its
      // other attributes already resolved.
      if (resolved) line = *resolved;
      uri = catalog::hls::find_hls_attribute(line, "URI");
    }
    if (line.empty() || (line[0] == '#' && !uri)) {
      out.append(resolved ? line : raw);
      if (has_newline) out += '\n';
      return;
    }
    if (line[0] != '#') {
      std::string absolute = catalog::hls::resolve_url(url, std::string(line));
      // Gives "/seg/<media>/<id>.ts" after the base. handle_segment takes the extension off again,
      // and it is there only for the player.
      out += segment_route + issue_segment(absolute) + segment_extension(absolute);
      out += '\n';
      return;
    }
    // Every URI of every tag: keys to the key route, media resources to the
    // segment route, other playlists to the variant route, and whatever the
    // proxy does not serve to its absolute upstream URL, so that no URI is
    // left to be resolved against the loopback address.
    std::string absolute = catalog::hls::resolve_url(url, *uri);
    std::string address;
    if (starts_with(line, "#EXT-X-KEY:")) {
      address = issue_address(base, "/key/" + media_id_ + "?u=", absolute);
    } else if (starts_with(line, "#EXT-X-MAP:") || starts_with(line, "#EXT-X-PART:") ||
               starts_with(line, "#EXT-X-PRELOAD-HINT:")) {
      address = segment_route + issue_segment(absolute) + segment_extension(absolute);
    } else if (starts_with(line, "#EXT-X-RENDITION-REPORT:")) {
      // A report's URI must be a relative reference, yet the playlist that
      // holds it may be served from the variant, subtitle or master route:
      // the path from the root names the reported playlist's own route
      // whichever that was.
      address = issue_address("", is_subtitle_playlist(absolute) ? "/sub/" + media_id_ + "?u=" : variant_route,
                              absolute);
    } else {
      address = absolute;
    }
    out += replace_uri_attribute(line, address);
    out += '\n';
  });
  return out;
}

// ---- keys ----

namespace {

// The player's Range, when it sent one HTTP lets us honour; a range whose
// last byte comes before its first is no range (the whole answer follows).
std::optional<ByteRange> requested_range(const std::optional<std::string>& header) {
  // No header, or one that cannot be honoured, gives nothing, and the caller then answers with the
  // whole resource.
  if (!header) return std::nullopt;
  std::optional<ByteRange> range = parse_range_header(*header);
  if (range && range->has_end && !range->suffix && range->end < range->start) return std::nullopt;
  // Positions no file reaches are ignored as HTTP allows, so that no length
  // computed from them can overflow.
  if (range && (range->start < -kMaxRangePosition || range->start > kMaxRangePosition ||
                (range->has_end && range->end > kMaxRangePosition))) {
    return std::nullopt;
  }
  return range;
}

}  // namespace

// Keys are fetched for each request and never cached. The empty cache id passed to serve_range is
// what marks the request as one for a key.
HttpResponse HlsMediaContext::handle_key(const std::string& key_url, const std::optional<std::string>& range) {
  if (!was_issued(key_url)) return HttpResponse::not_found();
  log_verbose("[HLS] Key request: " + catalog::log::mask_credentials(key_url));
  if (auto requested = requested_range(range)) return serve_range(key_url, "", *requested, "application/octet-stream");
  int32_t failure = 0;
  if (auto bytes = fetch_bytes(key_url, &failure)) return HttpResponse::ok(std::move(*bytes), "application/octet-stream");
  log("[HLS] Failed to fetch encryption key: " + catalog::log::mask_credentials(key_url));
  return failure_response(failure);
}

// ---- segments ----

HttpResponse HlsMediaContext::handle_segment(const std::string& segment_name,
                                             const std::optional<std::string>& range) {
  // "<id>" or "<id><extension>" as the rewritten playlists write it.
  std::string segment_id = segment_name.substr(0, segment_name.find('.'));
  // The sizes are equal when the name has no dot, so a bare id skips this test. An id followed by
  // a lone "." is refused, as "." is not a known extension.
  if (segment_id.size() != segment_name.size() && !is_known_extension(segment_name.substr(segment_id.size()))) {
    return HttpResponse::not_found();
  }
  if (!is_segment_id(segment_id)) return HttpResponse::not_found();
  std::string url;
  {
    std::lock_guard lock(mutex_);
    auto it = segment_urls_.find(segment_id);
    if (it == segment_urls_.end()) return HttpResponse::not_found();
    url = it->second;
  }
  const std::optional<ByteRange> requested = requested_range(range);
  {
    std::lock_guard lock(mutex_);
    // Marks how far the player has got, for the next prefetch pass. "bytes=1000-1499" is recorded
    // as that piece, an open or suffix range under the plain id.
    last_segment_key_ = requested && names_piece(*requested)
                            ? SegmentCache::piece_name(segment_id, requested->start, requested->end)
                            : segment_id;
  }
  log_verbose("[HLS] Segment request: " + segment_id);
  if (requested) return serve_range(url, segment_id, *requested, content_type_for(url));
  if (auto data = read_cached_segment(segment_id)) {
    log_verbose("[HLS] Serving cached segment: " + segment_id);
    return HttpResponse::ok(std::move(*data), content_type_for(url));
  }
  int32_t failure = 0;
  if (!download_segment(url, segment_id, &failure)) {
    log("[HLS] Failed to download segment: " + segment_id);
    // failure is still 0 when the body arrived but was empty or could not be stored, and then
    // there is no upstream status to pass on.
    return failure ? failure_response(failure) : HttpResponse::internal_error("Failed to download segment");
  }
  if (auto data = read_cached_segment(segment_id)) return HttpResponse::ok(std::move(*data), content_type_for(url));
  log("[HLS] Segment download succeeded but cache retrieval failed");
  return HttpResponse::internal_error("Segment cache error");
}

// Answers a range from the cheapest source: the whole resource in the cache, the exact piece in
// the cache, a full download for "bytes=0-", and last a ranged request upstream. An empty cache_id
// means a key, for which the cached copies and the full download are skipped.
HttpResponse HlsMediaContext::serve_range(const std::string& url, const std::string& cache_id,
                                          const ByteRange& range, const std::string& content_type) {
  if (range.zero_length_suffix()) return HttpResponse::range_not_satisfiable(cache_.size_of(cache_id).value_or(0));
  if (!cache_id.empty()) {
    if (auto size = cache_.size_of(cache_id)) {
      auto bytes = resolve_range(range, *size);
      if (!bytes) return HttpResponse::range_not_satisfiable(*size);
      // If the read fails although the size was known, control falls through to the upstream
      // instead of failing the request.
      if (auto data = cache_.read_range(cache_id, bytes->first, bytes->second - bytes->first + 1)) {
        log_verbose("[HLS] Serving cached segment: " + cache_id);
        return HttpResponse::partial_content(std::move(*data), bytes->first, bytes->second, *size, content_type);
      }
    }
    if (names_piece(range)) {
      const std::string piece = SegmentCache::piece_name(cache_id, range.start, range.end);
      // A 206 answer states the total length, so a cached piece is usable only when the length of
      // its resource was stored too.
      auto total = cache_.total_length(cache_id);
      auto data = total ? cache_.read(piece) : std::nullopt;
      // A piece of the wrong size counts as not cached and is fetched again.
      if (data && int64_t(data->size()) == range.end - range.start + 1) {
        log_verbose("[HLS] Serving cached segment: " + piece);
        return HttpResponse::partial_content(std::move(*data), range.start, range.end, *total, content_type);
      }
    }
  }
  // "bytes=0-" (what many players send for every segment) asks for the
  // whole resource: it is downloaded and kept like a request without Range.
  if (!cache_id.empty() && !range.suffix && range.start == 0 && !range.has_end) {
    int32_t failure = 0;
    if (!download_segment(url, cache_id, &failure)) {
      log("[HLS] Failed to download segment: " + cache_id);
      return failure ? failure_response(failure) : HttpResponse::internal_error("Failed to download segment");
    }
    if (auto size = cache_.size_of(cache_id)) {
      if (auto data = cache_.read(cache_id)) {
        return HttpResponse::partial_content(std::move(*data), 0, *size - 1, *size, content_type);
      }
    }
    log("[HLS] Segment download succeeded but cache retrieval failed");
    return HttpResponse::internal_error("Segment cache error");
  }
  // Otherwise only the bytes asked for are fetched.
  int32_t failure = 0;
  // Open and suffix ranges both pass -1 as the last byte; fetch_upstream tells them apart by the
  // sign of the first.
  std::optional<HttpFetchResult> result =
      fetch_upstream(url, range.start, range.suffix ? -1 : (range.has_end ? range.end : -1), &failure);
  const bool key = cache_id.empty();
  // Reads `failure` by reference, so it reports what the fetch above left there.
  const auto failed = [&] {
    log(key ? "[HLS] Failed to fetch encryption key: " + catalog::log::mask_credentials(url)
            : "[HLS] Failed to download segment: " + catalog::log::mask_credentials(url));
    if (failure != 0) return failure_response(failure);
    return HttpResponse::internal_error(key ? "Failed to fetch key" : "Failed to download segment");
  };
  if (!result) return failed();
  // Tested before the general failures so that the player learns the resource's real length and
  // can correct its range.
  if (result->status == 416) return HttpResponse::range_not_satisfiable(content_range_total(*result));
  if (result->status == 200) {
    // An upstream that ignores ranges sends the whole resource: keep it
    // and answer the range from it.
    const int64_t size = int64_t(result->body.size());
    if (!key && !result->truncated && size > 0 && !stopped_) {
      std::string error;
      // A failed store is not an error here, since the answer is cut from the body in memory.
      if (cache_.store(cache_id, result->body, error)) {
        std::lock_guard lock(mutex_);
        cached_ids_.insert(cache_id);
      }
    }
    auto bytes = resolve_range(range, size);
    if (!bytes) return HttpResponse::range_not_satisfiable(size);
    // The last byte is inclusive, hence the + 1 for the end iterator.
    std::vector<uint8_t> slice(result->body.begin() + bytes->first, result->body.begin() + bytes->second + 1);
    return HttpResponse::partial_content(std::move(slice), bytes->first, bytes->second, size, content_type);
  }
  if (result->status != 206 || result->body.empty()) return failed();
  const int64_t total = content_range_total(*result);
  // The start the upstream reports wins over the one asked for, so that the answer labels the
  // bytes actually received.
  const int64_t first = result->range_start >= 0 ? result->range_start : std::max<int64_t>(range.start, 0);
  // Counted from what arrived: 500 bytes from 1000 end at 1499, even if more was requested.
  const int64_t last = first + int64_t(result->body.size()) - 1;
  // Stored only when the upstream sent exactly the range asked for, because later requests look
  // the piece up by those two positions and take its bytes as they are.
  if (!key && !result->truncated && !stopped_ && names_piece(range) && first == range.start && last == range.end &&
      total > 0) {
    std::string error;
    const std::string piece = SegmentCache::piece_name(cache_id, first, last);
    // The total goes first, since a piece without it could not be served from the cache.
    if (cache_.store_total_length(cache_id, total, error) && cache_.store(piece, result->body, error)) {
      std::lock_guard lock(mutex_);
      cached_ids_.insert(piece);
      log_verbose("[HLS] Cached segment: " + piece + " (" + std::to_string(result->body.size()) + " bytes)");
    }
  }
  return HttpResponse::partial_content(std::move(result->body), first, last, total, content_type);
}

// Used by the prefetch to cache one byte range of a resource. Returns false for anything but a
// complete 206 of exactly that range.
bool HlsMediaContext::download_piece(const std::string& url, const std::string& segment_id,
                                     const catalog::hls::HlsByteRange& range) {
  const int64_t last = range.offset + range.length - 1;
  std::optional<HttpFetchResult> result = fetch_upstream(url, range.offset, last);
  if (stopped_ || !result || result->truncated) return false;
  std::string error;
  const std::string piece = SegmentCache::piece_name(segment_id, range.offset, last);
  const int64_t total = content_range_total(*result);
  // Evaluated left to right, so nothing is written to the cache until status, start, length and
  // total have all been checked.
  if (result->status != 206 || result->range_start != range.offset || int64_t(result->body.size()) != range.length ||
      total <= 0 || !cache_.store_total_length(segment_id, total, error) || !cache_.store(piece, result->body, error)) {
    log("[HLS] Failed to download segment: " + catalog::log::mask_credentials(url) + " bytes " + range.range_text());
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    cached_ids_.insert(piece);
  }
  log_verbose("[HLS] Cached segment: " + piece + " (" + std::to_string(result->body.size()) + " bytes)");
  return true;
}

std::optional<std::vector<uint8_t>> HlsMediaContext::read_cached_segment(const std::string& segment_id) const {
  return cache_.read(segment_id);
}

// Downloads a whole resource and stores it under its id; used by player requests and the prefetch
// alike. `failure` is set by the fetch only, so a false result with 0 means that the fault came
// after it.
bool HlsMediaContext::download_segment(const std::string& url, const std::string& segment_id, int32_t* failure) {
  std::optional<std::vector<uint8_t>> body = fetch_bytes(url, failure);
  // A body that arrives after a stop is dropped, not stored.
  if (stopped_) return false;
  if (!body || body->empty()) {
    log("[HLS] Failed to download segment: " + catalog::log::mask_credentials(url));
    return false;
  }
  std::string error;
  if (!cache_.store(segment_id, *body, error)) {
    log("[HLS] " + error + " (" + segment_id + ")");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    cached_ids_.insert(segment_id);
  }
  log_verbose("[HLS] Cached segment: " + segment_id + " (" + std::to_string(body->size()) + " bytes)");
  return true;
}

void HlsMediaContext::start_prefetch() {
  std::lock_guard lock(prefetch_mutex_);
  // The exchange lets one pass run at a time: a call that finds the flag already set leaves it set
  // and returns, and the running pass goes on with its own queue.
  if (stopped_ || prefetch_running_.exchange(true)) return;
  int32_t quotient = config_.read_ahead_bytes / 524288;
  // Between 4 and 20 segments: 4194304 / 524288 gives 8, while 1048576 gives 2 and is raised to 4.
  // A quotient below zero means the full 20.
  int32_t depth = quotient < 0 ? 20 : std::clamp(quotient, 4, 20);
  // The previous pass has cleared prefetch_running_ and is ending.
  if (prefetch_thread_.joinable()) prefetch_thread_.join();
  // Needs this object to be owned by a shared_ptr. The thread gets a weak one, so a pass that has
  // not begun does not keep the context alive.
  prefetch_thread_ = std::thread(&HlsMediaContext::prefetch_worker, weak_from_this(), depth);
}

void HlsMediaContext::wait_for_prefetch() {
  std::unique_lock lock(prefetch_mutex_);
  // The flag is cleared under the same mutex, so the wake-up cannot slip in between the test and
  // the wait. Returns at once when no pass is running.
  prefetch_done_.wait(lock, [&] { return !prefetch_running_.load(); });
}

// One prefetch pass: picks up to `depth` segments under mutex_, then downloads them one by one
// without it, so player requests are not held up by the transfers.
void HlsMediaContext::prefetch_worker(std::weak_ptr<HlsMediaContext> weak, int32_t depth) {
  // Keeps the context alive during the pass. If this turns out to be the last reference, the
  // destructor runs on this thread and detaches instead of joining.
  std::shared_ptr<HlsMediaContext> self = weak.lock();
  if (!self) return;
  std::vector<std::pair<SegmentEntry, std::string>> queue;
  {
    std::lock_guard lock(self->mutex_);
    const auto& entries = self->segments_;
    size_t start = 0;
    if (!self->last_segment_key_.empty()) {
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const SegmentEntry& e) { return e.cache_name() == self->last_segment_key_; });
      // Starts after the segment asked for last: with the match at index 5, it begins at 6.
      // Without a match, as after a live playlist has moved on, it begins at the first entry.
      if (it != entries.end()) start = size_t(it - entries.begin()) + 1;
    }
    for (size_t i = start; i < entries.size() && queue.size() < size_t(depth); ++i) {
      const SegmentEntry& entry = entries[i];
      const std::string name = entry.cache_name();
      // Skipped entries do not count towards depth, so the pass looks further ahead when the next
      // segments are already there.
      if (self->cached_ids_.count(name) || self->cache_.contains(name)) continue;
      // A piece of a resource that is cached whole is served from it.
      if (entry.range && (self->cached_ids_.count(entry.id) || self->cache_.contains(entry.id))) continue;
      // The same section or piece can be listed more than once and is queued only once.
      if (std::any_of(queue.begin(), queue.end(), [&](const auto& q) { return q.first.cache_name() == name; })) continue;
      // Entry and URL are copied because a playlist reload may replace segments_ while the
      // downloads run. parse_variant recorded a URL for each entry it listed, so the lookup finds
      // one.
      queue.emplace_back(entry, self->segment_urls_[entry.id]);
    }
  }
  for (const auto& [entry, url] : queue) {
    // Checked between downloads, so a stop waits for no more than the transfer in progress.
    if (self->stopped_) break;
    // An exception that left the thread function would terminate the process. A download that
    // merely returns false is passed over and the next one is tried.
    try {
      if (entry.range) {
        self->download_piece(url, entry.id, *entry.range);
      } else {
        self->download_segment(url, entry.id);
      }
    } catch (const std::exception& e) {
      self->log(std::string("[HLS] Prefetch ended: ") + e.what());
      break;
    }
  }
  {
    std::lock_guard lock(self->prefetch_mutex_);
    // Cleared on the way out of every pass that got hold of the context, whether it finished,
    // stopped or threw; left set, it would block later passes and wait_for_prefetch.
    self->prefetch_running_ = false;
  }
  self->prefetch_done_.notify_all();
}

}  // namespace vp
