// node peers.mjs FILE MODULE_DIR: parse-only times of the npm playlist parsers
// on FILE (best of 3), printed as <name>_seconds=<s>.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { performance } from "node:perf_hooks";

const [file, moduleDir] = process.argv.slice(2);
const require = createRequire(moduleDir + "/");
const text = readFileSync(file, "utf8");
const peers = {
  iptv_playlist_parser: (t) => require("iptv-playlist-parser").parse(t).items.length,
  iptv_playlist: (t) => require("@iptv/playlist").parseM3U(t).channels.length,
};
for (const [name, parse] of Object.entries(peers)) {
  let best = Infinity;
  let items = 0;
  for (let run = 0; run < 3; run++) {
    const start = performance.now();
    items = parse(text);
    best = Math.min(best, performance.now() - start);
  }
  console.log(`${name}_seconds=${(best / 1000).toFixed(4)} ${name}_items=${items}`);
}
