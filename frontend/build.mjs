// Builds the interface into build/: index.html, assets/herald.js,
// assets/herald.css and the latin subsets of the font weights the page uses.
import { build } from "esbuild";
import { copyFileSync, mkdirSync, rmSync, statSync } from "node:fs";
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
// esbuild names the stylesheet entry after its key; the page links herald.css.
copyFileSync(join(assets, "herald-style.css"), join(assets, "herald.css"));
rmSync(join(assets, "herald-style.css"));
copyFileSync(join(here, "index.html"), join(out, "index.html"));
for (const [family, file] of FONTS) {
  copyFileSync(join(here, "node_modules/@fontsource", family, "files", file), join(assets, "fonts", file));
}

const size = (f) => statSync(join(assets, f)).size;
const total = size("herald.js") + size("herald.css");
console.log(`interface built: herald.js ${size("herald.js")} B, herald.css ${size("herald.css")} B (together ${(total / 1024).toFixed(1)} KiB)`);
