#!/usr/bin/env python3
"""generate.py CHANNELS DAYS OUT: an XMLTV guide of CHANNELS channels with
hour-long programmes over DAYS days around now (half-hour programmes every
fourth hour), titles and descriptions with an entity."""
import sys
import time

channels, days, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
start = (int(time.time()) // 3600 - 24) * 3600


def stamp(t):
    return time.strftime("%Y%m%d%H%M%S +0000", time.gmtime(t))


with open(out, "w", encoding="utf-8", buffering=1 << 20) as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<tv generator-info-name="bench">\n')
    for c in range(channels):
        f.write(f'  <channel id="ch{c}.bench"><display-name>Channel {c}</display-name>'
                f'<icon src="http://127.0.0.1/logo/{c}.png"/></channel>\n')
    stamps = {}
    for c in range(channels):
        t = start
        end = start + days * 86400
        n = 0
        while t < end:
            length = 1800 if n % 4 == 3 else 3600
            a = stamps.get(t) or stamps.setdefault(t, stamp(t))
            b = stamps.get(t + length) or stamps.setdefault(t + length, stamp(t + length))
            f.write(f'<programme start="{a}" stop="{b}" channel="ch{c}.bench">'
                    f'<title>Programme {n} on {c}</title><desc>Episode {n} &amp; more</desc></programme>\n')
            t += length
            n += 1
    f.write("</tv>\n")
