#!/usr/bin/env python3
"""generate.py CHANNELS DAYS OUT [--now SECS] [--uneven C,...] [--ending C,...]:
an XMLTV guide of CHANNELS channels (ids ch0.bench on) with hour-long
programmes over DAYS days around now (half-hour programmes every fourth
hour), titles and descriptions with an entity. Programmes start on the
half hour, but for --uneven channels.

--now      the Unix time the guide is built around (default: the clock).
--uneven   channels whose programmes run 75, 45, 90 and 30 minutes in turn,
           from an hour before the others, so steps from programme to
           programme are not all whole half hours.
--ending   channels whose guide stops with the first programme that ends at
           or after an hour past the hour of --now.
"""
import argparse
import time


def numbers(text):
    return {int(n) for n in text.split(",") if n} if text else set()


parser = argparse.ArgumentParser()
parser.add_argument("channels", type=int)
parser.add_argument("days", type=int)
parser.add_argument("out")
parser.add_argument("--now", type=int, default=None)
parser.add_argument("--uneven", default="")
parser.add_argument("--ending", default="")
args = parser.parse_args()

now = args.now if args.now is not None else int(time.time())
start = (now // 3600 - 24) * 3600
end = start + args.days * 86400
uneven, ending = numbers(args.uneven), numbers(args.ending)
regular_lengths = (3600, 3600, 3600, 1800)
uneven_lengths = (75 * 60, 45 * 60, 90 * 60, 30 * 60)


def stamp(t):
    return time.strftime("%Y%m%d%H%M%S +0000", time.gmtime(t))


with open(args.out, "w", encoding="utf-8", buffering=1 << 20) as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<tv generator-info-name="bench">\n')
    for c in range(args.channels):
        f.write(f'  <channel id="ch{c}.bench"><display-name>Channel {c}</display-name>'
                f'<icon src="http://127.0.0.1/logo/{c}.png"/></channel>\n')
    stamps = {}
    for c in range(args.channels):
        lengths = uneven_lengths if c in uneven else regular_lengths
        t = start - 3600 if c in uneven else start
        last = start + 25 * 3600 if c in ending else end
        n = 0
        while t < end and t < last:
            length = lengths[n % 4]
            a = stamps.get(t) or stamps.setdefault(t, stamp(t))
            b = stamps.get(t + length) or stamps.setdefault(t + length, stamp(t + length))
            f.write(f'<programme start="{a}" stop="{b}" channel="ch{c}.bench">'
                    f'<title>Programme {n} on {c}</title><desc>Episode {n} &amp; more</desc></programme>\n')
            t += length
            n += 1
    f.write("</tv>\n")
