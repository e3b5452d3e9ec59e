// Builds the interface into build/: index.html with the stylesheet inlined,
// assets/herald.js and the latin subsets of the font weights the page uses.
import { build } from "esbuild";
import { copyFileSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, "build");
const assets = join(out, "assets");

export const FONTS = [
  ["cinzel", "cinzel-latin-600-normal.woff2"],
  ["cinzel", "cinzel-latin-700-normal.woff2"],
  ["archivo", "archivo-latin-400-normal.woff2"],
  ["archivo", "archivo-latin-600-normal.woff2"],
  ["jetbrains-mono", "jetbrains-mono-latin-400-normal.woff2"],
  ["jetbrains-mono", "jetbrains-mono-latin-500-normal.woff2"],
];

rmSync(out, { recursive: true, force: true });
mkdirSync(join(assets, "fonts"), { recursive: true });

await build({
  entryPoints: { herald: join(here, "src/main.ts"), "herald-style": join(here, "src/styles/herald.css") },
  outdir: assets,
  bundle: true,
  minify: true,
  target: ["chrome109", "safari15"],
  format: "iife",
  external: ["/assets/fonts/*"],
  logLevel: "warning",
  entryNames: "[name]",
});
// The stylesheet goes into the page itself: a linked one would hold the first
// paint until a second request answered. Every screen is built at start-up,
// so all of it is needed for the first screen.
const style = readFileSync(join(assets, "herald-style.css"), "utf8").trim();
rmSync(join(assets, "herald-style.css"));
const page = readFileSync(join(here, "index.html"), "utf8");
if (!page.includes("<!-- style -->")) throw new Error("index.html has no <!-- style --> marker");
writeFileSync(join(out, "index.html"), page.replace("<!-- style -->", () => `<style>${style}</style>`));
for (const [family, file] of FONTS) {
  copyFileSync(join(here, "node_modules/@fontsource", family, "files", file), join(assets, "fonts", file));
}

const script = statSync(join(assets, "herald.js")).size;
const css = Buffer.byteLength(style);
console.log(`interface built: herald.js ${script} B, inlined style ${css} B (together ${((script + css) / 1024).toFixed(1)} KiB)`);
