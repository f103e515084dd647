#!/usr/bin/env python3
"""What one playback leaves behind never reaches the next, in the real
program under Xvfb over the fixture panel, by keys and as the phone does.

First the panel's first movie is downloaded from its page (Download).
Then three episodes of the first series play from its page: episode 1 by
Select, episode 2 when the "Next Episode" countdown ends, episode 3 by the
offer's "Play Now" beside the open sheet. Then, each after the one before:
- the downloaded movie plays from the Downloads page, from its file (the
  panel is not asked for it);
- a second movie is started from the phone (/api/play) and moved on from
  the phone (/api/playback/seek);
- the program is stopped and started again: it restores the phone's movie
  at its position.
Every movie's positions go to that movie's Watch History entry; the
episode's resume point stays where episode 3 left it; no movie, played to
its end (a seek from the phone near its end), offers a next episode. The
Watch History page's cards, as the page logs them, end the test. A table
of the starts is printed.

Usage: playback_record_xvfb_test.py ORVEL_BINARY FIXTURE_BINARY ARTEFACT_DIR
"""
import os
import re
import sys
import time
import urllib.request

from dead_stream_xvfb_test import colour_share, phone, rgb_of
from fixture_session import PANEL, FixtureSession
from orvel_run import count_near, pixels_of, wait_for
from xvfb_keys import DOWNLOADS_ROW, WATCH_HISTORY_ROW, open_top_row, press, press_in_lists

FOCUS_FILL = (0x19, 0x76, 0xD2)
DIALOG_BLUE = (0x21, 0x96, 0xF3)
PLAY_NOW_LIT = (0x42, 0xA5, 0xF5)
ORANGE = (0xFF, 0x80, 0x00)
POSTER = (16, 80, 136, 250)          # the movie page's poster in a 1280x720 window
EPISODE = re.compile(r"Saved complete state\. URL: http://127\.0\.0\.1:\d+/series/[^/]+/[^/]+/(\d+)\.\w+")
SERIES_WRITE = re.compile(r"_updateWatchHistoryAsSeries: (.*) S(\d+)E(\d+) at (\d+) ms")
MOVIE_WRITE = re.compile(r"_updateWatchHistoryAsMovie: (.*) at (\d+) ms")
OFFER = "NextEpisode: offering"
FIRST_MOVIE_BAR = (14, 560, 206, 584)   # the Movies row's first card's bar in a 1280x720 window


def full_window(path):
    width, height, _ = pixels_of(path)
    return (width // 6, height // 3, 5 * width // 6, 5 * height // 6)


def wait_picture(session, name, rgb, what, tolerance=40, timeout=90):
    def shown():
        shot = session.screenshot(name)
        return colour_share(shot, rgb, full_window(shot), tolerance) > 0.8 or None
    wait_for(what, shown, timeout)


def keys(session, *names, gap=1.0):
    for name in names:
        press(session, name)
        time.sleep(gap)


def downloads_folder(session):
    return os.path.join(session.folders.root, "home", "Documents", "downloads")


def download_first_movie(session, run, movie_bytes):
    """Movies, the first category's grid, the first movie's page, Download."""
    press_in_lists(session, "Down")                      # TV -> Movies
    keys(session, "Right", "Right", gap=1.5)             # its categories, the first grid
    press(session, "Return")
    wait_for("the movie's page", lambda: colour_share(session.screenshot("record_movie_page.png"), ORANGE,
                                                      POSTER, tolerance=30) > 0.8 or None, 30)
    time.sleep(1.0)
    mark = len(run.text())
    keys(session, "Right", "Return")                     # Download
    wait_for("the download queued", lambda: "enqueue - pumping queue" in run.text()[mark:] or None, 30)
    folder = downloads_folder(session)

    def whole():
        for root, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(root, name)
                if name.endswith(".mp4") and os.path.getsize(path) >= movie_bytes:
                    return path
        return None
    path = wait_for("the whole movie downloaded", whole, 120)
    keys(session, "Escape", "Escape", "Left", gap=1.5)   # the grid, the categories, the top list on Movies
    return path


def three_episodes(session, run, series):
    """Episode 1 from the series page, 2 by the countdown, 3 by Play Now."""
    ids = [e["id"] for e in series["episodes"][:3]]
    keys(session, "Down", gap=1.0)                       # Movies -> TV Series
    keys(session, "Right", "Right", gap=1.5)             # its categories, the first grid
    mark = len(run.text())
    press(session, "Return")
    wait_for("the series page", lambda: "total episodes" in run.text()[mark:] or None, 30)

    def season_focused():
        shot = session.screenshot("record_series_page.png")
        width, height, _ = pixels_of(shot)
        return count_near(shot, FOCUS_FILL, (0, height // 2, width, height), 30) > 1000 or None
    wait_for("Season 1's header focused", season_focused)
    keys(session, "Return", gap=1.5)                     # Season 1 open
    keys(session, "Down", gap=1.0)
    press(session, "Return")                             # episode 1
    started = wait_for("episode 1 handed to the player", lambda: EPISODE.findall(run.text()[mark:]) or None, 60)
    assert int(started[0]) == ids[0], "played episode %s, not S1E1" % started[0]
    run.wait_line(OFFER + " S1E2 (countdown 1)", timeout=90)
    wait_for("episode 2 by the countdown", lambda: str(ids[1]) in EPISODE.findall(run.text()[mark:]) or None, 40)
    second = len(run.text())

    def past(ms):
        found = re.findall(r"Video position: (\d+)/\d+ ms", run.text()[second:])
        return found and int(found[-1]) >= ms or None
    wait_for("episode 2 past 16 s", lambda: past(16000), 60)
    press(session, "Down")                               # the sheet; the offer comes beside it
    wait_for("the offer beside the sheet", lambda: OFFER + " S1E3 (countdown 0)" in run.text()[second:] or None, 40)
    time.sleep(1.0)
    press(session, "Return")                             # Play Now
    wait_for("episode 3 by Play Now", lambda: str(ids[2]) in EPISODE.findall(run.text()[second:]) or None, 30)
    third = len(run.text())

    def written():
        found = [w for w in SERIES_WRITE.findall(run.text()[third:]) if w[1:3] == ("1", "3") and int(w[3]) >= 8000]
        return found or None
    wait_for("episode 3 tracked past 8 s", written, 60)
    return ids


def last_series_write(text):
    found = SERIES_WRITE.findall(text)
    return found[-1] if found else None


def to_movie_end(session, run, mark, what):
    """A seek from the phone to 8 s before the end; waits for the end."""
    duration = session.fixture.manifest["media"]["movie_seconds"]
    phone(run, "/api/playback/seek", {"position": duration - 8})
    wait_for(what + " played to its end", lambda: "_handleEndReached: Cleared progress" in run.text()[mark:]
             or None, 60)
    time.sleep(2.0)


def drawn_bar_share(path, box=FIRST_MOVIE_BAR):
    """The drawn share of the first movie card's progress bar: on the scan
    line with the most of the bar's blue, blue pixels over blue and grey."""
    _, _, pixel = pixels_of(path)
    x0, y0, x1, y1 = box
    best = (0, 0)
    for y in range(y0, y1):
        row = [pixel(x, y) for x in range(x0, x1)]
        blue = sum(1 for r, g, b in row if b > 180 and r < 120)
        grey = sum(1 for r, g, b in row if 40 <= r <= 120 and abs(r - g) < 12 and abs(g - b) < 12)
        best = max(best, (blue, grey))
    return best[0] / max(1, best[0] + best[1])


def tracked(text):
    """What the sampler wrote while a start played: movie titles and series episodes."""
    movies = sorted({t for t, _ in MOVIE_WRITE.findall(text)})
    series = sorted({"%s S%sE%s" % (n, s, e) for n, s, e, _ in SERIES_WRITE.findall(text)})
    return movies, series


def main():
    orvel, fixture, artefacts = (os.path.abspath(a) for a in sys.argv[1:4])
    with FixtureSession(orvel, fixture, artefacts, providers=(PANEL,)) as session:
        panel = session.fixture.provider(PANEL)
        media = session.fixture.manifest["media"]
        movie_rgb = rgb_of(media["movie_rgb"])
        downloaded = panel["vod_categories"][0]["first"]
        phoned = panel["vod_categories"][1]["first"]
        series = panel["series_categories"][0]["first"]
        with urllib.request.urlopen(media["movie"], timeout=30) as answer:
            movie_bytes = len(answer.read())
        run = session.start_with_lists_settled()
        rows = []

        path = download_first_movie(session, run, movie_bytes)
        begun = len(run.text())
        three_episodes(session, run, series)
        wait_picture(session, "record_episode_3.png", rgb_of(media["odd_episode_rgb"]), "episode 3 playing")
        episodes_text = run.text()[begun:]
        rows.append(("series page, countdown, Play Now", tracked(episodes_text), OFFER in episodes_text, None))

        # The downloaded movie, from the Downloads page.
        open_top_row(session, run, DOWNLOADS_ROW)
        session.screenshot("record_lists_top.png")
        keys(session, "Return", gap=2.0)
        session.screenshot("record_downloads_page.png")
        mark = len(run.text())
        asked_before = session.fixture.count_prefix(PANEL, "/movie/")
        keys(session, "Return", "Down", gap=1.0)             # the Downloaded tab, its card
        press(session, "Return")                             # the card's Play
        wait_for("the downloaded file handed to the player",
                 lambda: ("Saved complete state. URL: file://" + path) in run.text()[mark:] or None, 30)
        # Where episode 3 was left: its last position written before the file played.
        episode_left = last_series_write(run.text()[:run.text().index("Saved complete state. URL: file://", mark)])
        keys(session, "Escape", gap=1.0)                     # the page closes over the movie
        wait_picture(session, "record_download_playing.png", movie_rgb, "the downloaded movie playing")
        wait_for("the downloaded movie tracked", lambda: [w for w in MOVIE_WRITE.findall(run.text()[mark:])
                                                          if int(w[1]) >= 3000] or None, 60)
        to_movie_end(session, run, mark, "the downloaded movie")
        # From the file's start on: what the episode's last seconds wrote before it is the episode's.
        download_text = run.text()[run.text().index('Sending media data: {URL: "file://', mark):]
        asked_while = session.fixture.count_prefix(PANEL, "/movie/") - asked_before
        rows.append(("Downloads page (file)", tracked(download_text), OFFER in download_text, None))
        session.screenshot("record_download_end.png")

        # A movie from the phone, moved on from the phone, then the program stopped.
        mark = len(run.text())
        answer = phone(run, "/api/play", {"provider": PANEL, "type": "movie", "streamId": phoned["stream_id"]})
        assert answer.get("success") is True, answer
        wait_picture(session, "record_phone_playing.png", movie_rgb, "the phone's movie playing")
        wait_for("the phone's movie tracked", lambda: MOVIE_WRITE.findall(run.text()[mark:]) or None, 60)
        phone(run, "/api/playback/seek", {"position": 60})
        wait_for("the phone's movie tracked past 60 s",
                 lambda: [w for w in MOVIE_WRITE.findall(run.text()[mark:]) if int(w[1]) >= 60000] or None, 60)
        phone_text = run.text()[mark:]
        phone_at = int([w for w in MOVIE_WRITE.findall(phone_text)][-1][1])
        rows.append(("phone /api/play", tracked(phone_text), OFFER in phone_text, None))
        session.stop_orvel()

        # The restart restores the phone's movie at its position.
        run = session.start_orvel()
        run.wait_line("Home shell first frame painted")
        run.wait_line("initialSeekComplete")
        mark = 0
        wait_picture(session, "record_restored_playing.png", movie_rgb, "the restored movie playing")
        restored = wait_for("the restored movie tracked", lambda: MOVIE_WRITE.findall(run.text()) or None, 60)
        restored_at = int(restored[0][1])
        # Watched to 70 % and paused there, its Watch History card shows 70 %.
        duration = media["movie_seconds"]
        seventy = len(run.text())
        phone(run, "/api/playback/seek", {"position": round(duration * 0.7)})
        wait_for("the restored movie tracked at 70 %", lambda: [
            w for w in MOVIE_WRITE.findall(run.text()[seventy:]) if int(w[1]) >= duration * 700] or None, 60)
        phone(run, "/api/playback/play-pause", {})
        time.sleep(2.0)
        open_top_row(session, run, WATCH_HISTORY_ROW)
        history_mark = len(run.text())
        press(session, "Return")
        wait_for("the Watch History page's cards",
                 lambda: "Final series history count" in run.text()[history_mark:] or None, 30)
        time.sleep(1.5)
        history_shot = session.screenshot("record_watch_history.png")
        bar_drawn = drawn_bar_share(history_shot)
        cards = re.findall(r"WatchHistoryDialog: Card: (.*)", run.text()[history_mark:])
        phone(run, "/api/playback/play-pause", {})
        to_movie_end(session, run, mark, "the restored movie")
        restore_text = run.text()
        rows.append(("restart (restore)", tracked(restore_text), OFFER in restore_text, None))
        session.screenshot("record_restored_end.png")

        def card(text):
            found = [c for c in cards if text in c]
            return found[0] if found else "none"
        rows[0] = (rows[0][0], rows[0][1], rows[0][2], card("series '%s'" % series["name"]))
        rows[1] = (rows[1][0], rows[1][1], rows[1][2], card("movie '%s'" % downloaded["name"]))
        rows[2] = (rows[2][0], rows[2][1], rows[2][2], card("movie '%s'" % phoned["name"]) + " (before the restart: "
                   "%d ms)" % phone_at)
        rows[3] = (rows[3][0], rows[3][1], rows[3][2], card("movie '%s'" % phoned["name"]) + " (resumed at %d ms, "
                   "paused at 70 %%)" % restored_at)
        # The saved playback state (what a restart resumes) of each movie starts
        # at the movie's own beginning, not where the item before it was left.
        first_saved = {}
        for name, url in (("downloaded", "file://" + path), ("phone", "/movie/")):
            found = re.findall(r"Saved complete state\. URL: (\S+), Position: (\d+) ms", phone_text if name == "phone"
                               else download_text)
            first_saved[name] = next((int(p) for u, p in found if url in u), None)
        print("first saved position of each movie: %s" % first_saved)
        print("| start place | what was tracked | next-episode offer | Watch History entry |")
        for place, (movies, episodes), offered, entry in rows:
            print("| %s | %s | %s | %s |" % (place, ", ".join(["movie " + m for m in movies] +
                                                               ["episode " + e for e in episodes]) or "nothing",
                                            "yes" if offered else "no", entry))
        print("episode 3's resume point when the movies began: %s S%sE%s at %s ms" % episode_left)
        print("panel requests for movies while the download played: %d" % asked_while)
        print("the first movie card's bar as drawn: %.0f %%" % (bar_drawn * 100))
        print("Watch History cards: %s" % cards)

        assert rows[0][2], "the episodes offered no next episode"
        for place, (movies, episodes), offered, _ in rows[1:]:
            assert not episodes, "%s: tracked as an episode: %s" % (place, episodes)
            assert not offered, "%s: a next episode was offered at a movie's end" % place
        assert rows[1][1][0] == [downloaded["name"]], rows[1]
        assert rows[2][1][0] == [phoned["name"]], rows[2]
        assert rows[3][1][0] == [phoned["name"]], rows[3]
        for name, at in first_saved.items():
            assert at is not None and at <= 5000, "the %s movie's saved state began at %s ms" % (name, at)
        assert asked_while == 0, "the panel was asked for a movie while the downloaded file played"
        assert abs(restored_at - phone_at) <= 15000, "restored at %d ms, left at %d ms" % (restored_at, phone_at)
        # The stop of episode 3 saves where it stood, a moment after its last sample.
        episode_card = re.match(r"series '(.*)' S(\d+)E(\d+) at (\d+) ms", card("series '%s'" % series["name"]))
        assert episode_card and episode_card.groups()[:3] == episode_left[:3] and \
            int(episode_left[3]) <= int(episode_card.group(4)) <= int(episode_left[3]) + 15000, \
            "the episode's resume point moved: %s, left at %s" % (card("series '%s'" % series["name"]), episode_left)
        assert card("movie '%s'" % downloaded["name"]) != "none", "no Watch History card for the downloaded movie"
        seventy_card = re.search(r"bar (\d+)%", card("movie '%s'" % phoned["name"]))
        assert seventy_card and 69 <= int(seventy_card.group(1)) <= 73, \
            "the movie paused at 70 %% shows %s" % card("movie '%s'" % phoned["name"])
        assert cards[0].startswith("movie '%s'" % phoned["name"]), cards
        assert 0.66 <= bar_drawn <= 0.77, "the bar is drawn %.0f %% full" % (bar_drawn * 100)
    print("playback record end-to-end: OK")


if __name__ == "__main__":
    main()
