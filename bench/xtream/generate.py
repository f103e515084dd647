#!/usr/bin/env python3
"""generate.py COUNT PATH: writes an Xtream get_vod_streams answer of COUNT
objects with the members panels send (numbers often given as text)."""
import json
import random
import sys

count, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(42)
items = []
for i in range(count):
    items.append({
        "num": i + 1,
        "name": f"Movie title number {i} ({1950 + i % 75})",
        "stream_type": "movie",
        "stream_id": str(500000 + i),
        "stream_icon": f"https://image.example.net/t/p/w600/{i:08d}poster.jpg",
        "rating": f"{rng.randrange(10)}.{rng.randrange(10)}",
        "rating_5based": round(rng.random() * 5, 2),
        "added": str(1600000000 + i * 60),
        "is_adult": "0",
        "category_id": str(rng.randrange(300)),
        "container_extension": rng.choice(["mkv", "mp4", "avi"]),
        "custom_sid": "",
        "direct_source": "",
        "plot": "A story told across several sentences, as panels carry them. " * 2,
        "releasedate": f"{1950 + i % 75}-01-01",
        "duration_secs": str(5400 + i % 3600),
    })
with open(path, "w", encoding="utf-8") as out:
    json.dump(items, out, ensure_ascii=False, separators=(",", ":"))
