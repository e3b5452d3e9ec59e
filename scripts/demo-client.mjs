// The demo's synthetic client folder: a 32-bit PE image named eqgame.exe, a
// Resources folder, and a client INI with every value the Armory edits, each
// in the section the game reads it from, so the whole INI editor works in
// the demo. scripts/demo.sh makes its folder with it; the interface's
// end-to-end run checks what it makes.
//
// Usage: node scripts/demo-client.mjs <folder>
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPE } from "../frontend/e2e/fixture.mjs";

const INI = [
  "[Defaults]",
  "SpellParticleDensity=0.50",
  "EnvironmentParticleDensity=0.40",
  "ActorParticleDensity=0.60",
  "",
  "[Options]",
  "MaxFPS=60",
  "MaxBGFPS=20",
  "ClipPlane=50",
  "ActorClipPlane=40",
  "",
].join("\r\n");

export function writeDemoClient(folder) {
  mkdirSync(join(folder, "Resources"), { recursive: true });
  writeFileSync(join(folder, "eqgame.exe"), buildPE());
  writeFileSync(join(folder, "eqclient.ini"), INI);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (!process.argv[2]) {
    console.error("usage: node scripts/demo-client.mjs <folder>");
    process.exit(2);
  }
  writeDemoClient(process.argv[2]);
}
