#!/usr/bin/env python3
"""generate.py COUNT PATH: writes an M3U playlist of COUNT entries shaped like
a large provider's (attributes, groups, catch-up fields, long stream URLs)."""
import random
import sys

count, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(42)
countries = ["UK", "US", "DE", "FR", "ES", "IT", "NL", "PL", "TR", "IN"]
with open(path, "w", encoding="utf-8", newline="\n") as out:
    out.write('#EXTM3U x-tvg-url="http://epg.example.net/guide.xml.gz, http://epg.example.net/extra.xml" url-tvg="http://epg.example.net/more.xml"\n')
    for i in range(count):
        country = rng.choice(countries)
        group = f"{country} | Group {rng.randrange(400)}"
        name = f"{country}: Channel {i} {'HD' if i % 3 else 'FHD'}"
        out.write(
            f'#EXTINF:-1 tvg-id="channel{i}.{country.lower()}" tvg-name="{name}" '
            f'tvg-logo="http://logos.example.net/images/{country.lower()}/channel-{i}-logo.png" '
            f'tvg-country="{country}" tvg-language="{country.lower()}" tvg-chno="{i + 1}" '
            f'catchup="default" catchup-days="{rng.randrange(8)}" group-title="{group}",{name}\n'
        )
        if i % 10 == 0:
            out.write(f"#EXTGRP:{group}\n")
        out.write(f"http://stream.example.net:8080/live/username{i % 97}/password{i % 89}/{100000 + i}.ts\n")
