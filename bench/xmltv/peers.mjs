// node peers.mjs FILE MODULE_DIR: parse-only time of the npm XMLTV parsers on
// FILE, printed as <name>_seconds=<s> <name>_programmes=<n> <name>_rss_mb=<m>.
// Each parser runs in its own child process so that peak memory is its own;
// a parser that needs more than a 6 GiB heap is reported as failed.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { performance } from "node:perf_hooks";
import { execFileSync } from "node:child_process";

const [file, moduleDir, only] = process.argv.slice(2);
const require = createRequire(moduleDir + "/");
const peers = {
  iptv_xmltv: (t) => require("@iptv/xmltv").parseXmltv(t).programmes.length,
  epg_parser: (t) => require("epg-parser").parse(t).programs.length,
};

if (only) {
  const text = readFileSync(file, "utf8");
  const start = performance.now();
  const programmes = peers[only](text);
  const seconds = (performance.now() - start) / 1000;
  const rss = process.resourceUsage().maxRSS / 1024;
  console.log(`${only}_seconds=${seconds.toFixed(3)} ${only}_programmes=${programmes} ${only}_rss_mb=${rss.toFixed(0)}`);
} else {
  for (const name of Object.keys(peers)) {
    try {
      const out = execFileSync(process.execPath, ["--max-old-space-size=6144", process.argv[1], file, moduleDir, name], {
        encoding: "utf8",
        timeout: 900000,
        stdio: ["ignore", "pipe", "inherit"],
      });
      process.stdout.write(out);
    } catch (error) {
      console.log(`${name}_failed=1`);
    }
  }
}
