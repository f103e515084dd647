#!/usr/bin/env python3
"""etree_peer.py GUIDE: Python's xml.etree iterparse reading every programme
of GUIDE (plain or gzip) the way a guide reader does -- its channel, start,
stop, title and description -- and clearing each element once read, so the
tree never holds the guide. Parse only, no database. Prints
etree_seconds=<s> etree_programmes=<n> etree_rss_mb=<m>."""
import gzip
import resource
import sys
import time
import xml.etree.ElementTree as ElementTree

path = sys.argv[1]
start = time.perf_counter()
opener = gzip.open if path.endswith(".gz") else open
programmes = 0
with opener(path, "rb") as guide:
    for _, element in ElementTree.iterparse(guide, events=("end",)):
        if element.tag == "programme":
            record = (element.get("channel"), element.get("start"), element.get("stop"),
                      element.findtext("title"), element.findtext("desc"))
            if record[0]:
                programmes += 1
            element.clear()
        elif element.tag == "channel":
            element.clear()
seconds = time.perf_counter() - start
rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"etree_seconds={seconds:.3f} etree_programmes={programmes} etree_rss_mb={rss:.0f}")
