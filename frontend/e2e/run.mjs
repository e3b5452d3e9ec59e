// The interface in real Chromium against the launcher in browser mode
// (--serve), with loopback fixture servers. Saves a screenshot of every
// screen under frontend/e2e-output/ and prints its path.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { writeDemoClient } from "../../scripts/demo-client.mjs";
import { FixtureServer, LauncherRig, serveRelease } from "./fixture.mjs";
import { NATIVE_ANSWERS, nativeInitScript, serveBuild } from "./native_shell.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = join(here, "../e2e-output");
const assets = join(here, "../build/assets");
mkdirSync(outDir, { recursive: true });

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
async function until(fn, what, timeout = 20000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
});
after(async () => browser?.close());

async function openPage(rig, { reducedMotion = "no-preference" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, reducedMotion });
  const page = await context.newPage();
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.goto(rig.pageURL);
  return page;
}

async function shot(page, name) {
  const path = join(outDir, `${name}.png`);
  await page.screenshot({ path });
  console.log(`screenshot: ${path}`);
}

// WCAG contrast ratio of two "rgb(r, g, b)" colours.
function contrast(a, b) {
  const luminance = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const x = Number(v) / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The colour an element's text shows in (through its own and its
// ancestors' opacity) and the first background colour behind it.
async function shownColours(locator) {
  const { color, opacity, background } = await locator.evaluate((el) => {
    let opacity = 1;
    let background = null;
    for (let n = el; n; n = n.parentElement) {
      const style = getComputedStyle(n);
      opacity *= Number(style.opacity);
      if (!background && !/^rgba\(.*, 0\)$|^transparent$/.test(style.backgroundColor)) background = style.backgroundColor;
    }
    return { color: getComputedStyle(el).color, opacity, background: background ?? "rgb(8, 7, 10)" };
  });
  const fg = color.match(/[\d.]+/g).map(Number);
  const bg = background.match(/[\d.]+/g).map(Number);
  const shown = `rgb(${[0, 1, 2].map((i) => Math.round(fg[i] * opacity + bg[i] * (1 - opacity))).join(", ")})`;
  return { shown, background, contrast: contrast(shown, background) };
}

const CHANGELOG = [
  "# Chronicles of Carvossa",
  "Prose before the first release is not shown.",
  "",
  "# Update [1.5.0] (2025-04-02): Spring games",
  "*Release Date: 2025-04-09*",
  "- [Balance] Warriors gain armour against piercing blows.",
  `- [Arena] The sand pits were reworked from the ground up. ${"Gates now open in sequence, crowds react to streaks, and the announcer calls every upset by name so the whole tribune hears it. ".repeat(2)}`,
  "- Read the [codex](https://codex.carvossa.example/spring) or write to [the masters](mailto:gm@carvossa.example).",
  "### Fixes",
  "- Fixed **zoning** into the `Pit` while *stunned*.",
  "",
  "## 1.4.0 - 2025-03-01",
  "- Rogues move quieter.",
  "- <img src=x onerror=alert(1)> stays text",
  "",
  "## 1.3.0-rc.1",
  "- First trial.",
].join("\n");

function publish(server) {
  const manifestUrl = serveRelease(server, "/local/", "r1");
  server.route("/status.json", { server: "Carvossa", status: "online", playersOnline: 42, uptime: "3d 4h", pingMs: 23, announcement: "Spring games begin at dusk" });
  server.route("/leaderboard.json", {
    lastUpdated: "2026-12-01T12:00:00Z",
    topGladiators: [
      { rank: 1, name: "Sevrin Ashcloak", classes: ["Warrior", "Cleric", "Rogue", "Wizard"], classShort: "WAR/CLR/ROG/WIZ", level: 65, triumphScore: 1234567, isOnline: true },
      { rank: 2, name: "Marrow Vell", classes: ["Shaman", "Monk", "Bard", "Necromancer"], classShort: "SHM/MNK/BRD/NEC", level: 64, triumphScore: 98234, isOnline: false },
      { rank: 3, name: "Late Entrant", classes: ["Ranger", "Paladin", "Druid", "Enchanter"], classShort: "RNG/PAL/DRU/ENC", level: 60, triumphScore: 500000, isOnline: true },
    ],
  });
  server.route("/changelog.md", CHANGELOG, "text/markdown");
  server.route("/launcher_config.json", {
    server: {
      statusApi: server.url("/status.json"),
      leaderboardApi: server.url("/leaderboard.json"),
      local: { enabled: true, name: "Carvossa Local", host: "127.0.0.1:5999", manifestUrl },
    },
    links: { changelogUrl: server.url("/changelog.md"), website: "https://www.carvossa.example/", discord: "https://discord.carvossa.example/" },
    tips: ["Box stagger moves each extra window down and right.", "Patch before every arena night."],
  });
  return server.url("/launcher_config.json");
}

test("the script and stylesheet stay under 150 KiB together", () => {
  const js = statSync(join(assets, "herald.js")).size;
  const css = Buffer.byteLength(/<style>([^<]*)<\/style>/.exec(readFileSync(join(assets, "../index.html"), "utf8"))?.[1] ?? "");
  assert.ok(css > 0, "the stylesheet is in index.html");
  console.log(`size: herald.js ${js} B + inlined style ${css} B = ${((js + css) / 1024).toFixed(1)} KiB`);
  assert.ok(js + css < 150 * 1024);
});

// When the splash went, as seen from inside the page.
const SPLASH_WATCH = `document.addEventListener("DOMContentLoaded", () => {
  new MutationObserver((_, observer) => {
    if (document.getElementById("splash")) return;
    window.__splashGoneAt = performance.now();
    observer.disconnect();
  }).observe(document.body, { childList: true });
});`;

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

test("first paint: the figures are printed; the page inlines its first screen's style and preloads its fonts", async () => {
  const server = await new FixtureServer().start();
  const rig = new LauncherRig();
  try {
    await rig.start(publish(server));
    const runs = [];
    let used = [];
    for (let i = 0; i < 5; i++) {
      // A new context each time: nothing cached, as on a first start.
      const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
      await context.addInitScript(SPLASH_WATCH);
      const page = await context.newPage();
      await page.goto(rig.pageURL);
      await until(() => page.evaluate(() => window.__splashGoneAt), "the splash removed");
      const run = await page.evaluate(() => {
        const paint = Object.fromEntries(performance.getEntriesByType("paint").map((e) => [e.name, e.startTime]));
        return { fp: paint["first-paint"], fcp: paint["first-contentful-paint"], splashGone: window.__splashGoneAt };
      });
      runs.push(run);
      if (i === 0) {
        // The faces the first screen drew with, as "family-weight".
        used = await page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family.replace(/"/g, "").toLowerCase().replace(/ /g, "-")}-${f.weight}`));
        await shot(page, "first-paint");
      }
      await context.close();
    }
    for (const r of runs) {
      assert.ok(r.fp > 0 && r.fcp >= r.fp && r.splashGone > 0, JSON.stringify(r));
    }
    const fmt = (key) => `${Math.round(median(runs.map((r) => r[key])))} ms`;
    console.log(`paint (median of ${runs.length} loads, after navigation start): first paint ${fmt("fp")}, first contentful paint ${fmt("fcp")}, splash gone ${fmt("splashGone")}`);
    console.log(`paint (each load): ${runs.map((r) => `${Math.round(r.fp)}/${Math.round(r.fcp)}/${Math.round(r.splashGone)}`).join("  ")} (first paint/contentful/splash gone, ms)`);

    const html = await (await fetch(rig.origin)).text();
    assert.match(html, /<style>[^<]*\.splash\{/, "the first screen's style is in the page itself");
    assert.doesNotMatch(html, /<link rel="stylesheet"[^>]*>/, "no stylesheet holds up the first paint");
    const preloaded = [...html.matchAll(/<link rel="preload" href="([^"]+)" as="font"/g)].map((m) => m[1]);
    assert.equal(preloaded.length, 2);
    // Both preloaded fonts are ones the first screen draws with.
    for (const font of preloaded) {
      const [, family, weight] = /\/([a-z-]+)-latin-(\d+)-normal\.woff2$/.exec(font);
      assert.ok(used.includes(`${family}-${weight}`), `${font} is drawn with (drawn: ${used.join(", ")})`);
    }
  } finally {
    await rig.stop();
    await server.close();
  }
});

test("a settings file that is not JSON shows only the error screen", async () => {
  const server = await new FixtureServer().start();
  const rig = new LauncherRig({ rawSettings: "{ not json" });
  try {
    await rig.start(publish(server));
    const page = await openPage(rig);
    await page.getByRole("heading", { name: "The Gilded Herald could not start" }).waitFor();
    assert.match(await page.locator(".error-message").innerText(), /\S/);
    // The hint names where the file lives on the launcher's own system.
    assert.equal(await page.locator(".error-hint").innerText(), "Check settings.json in ~/.config/TheGildedHerald, or delete it to reset.");
    assert.doesNotMatch(await page.locator("body").innerText(), /AppData/);
    assert.equal(await page.locator(".titlebar").count(), 0);
    assert.equal(await page.locator("#splash").count(), 0);
    await shot(page, "error-screen");
    await page.context().close();
  } finally {
    await rig.stop();
    await server.close();
  }
});

test("browser mode: a launcher that stopped is said so, with Reconnect, and never as \"Failed to fetch\"", async () => {
  const server = await new FixtureServer().start();
  const configURL = publish(server);
  const rig = new LauncherRig();
  try {
    await rig.start(configURL);
    const page = await openPage(rig);
    await until(async () => (await page.locator("#splash").count()) === 0, "the end of start-up");
    const port = new URL(rig.origin).port;
    await rig.halt();
    const notice = page.getByRole("alertdialog", { name: "The launcher has stopped" });
    await notice.waitFor({ timeout: 15000 });
    assert.equal(await notice.locator("#offline-text").innerText(), "The launcher has stopped. Start The Gilded Herald again, then press Reconnect.");
    await page.keyboard.press("Escape");
    assert.ok(await notice.isVisible(), "Escape does not hide what still holds");
    await shot(page, "launcher-stopped");
    const reconnect = notice.getByRole("button", { name: "Reconnect" });
    await reconnect.click();
    await until(async () => (await notice.locator("#offline-text").innerText()).startsWith("The launcher still does not answer."), "the answer to Reconnect");
    // Started again (same port, a new token): this page is not let in.
    await rig.start(configURL, {}, ["--port", port]);
    await reconnect.click();
    await until(async () => (await notice.locator("#offline-text").innerText()).startsWith("The launcher was started again"), "the restarted launcher");
    assert.doesNotMatch(await page.locator("body").innerText(), /Failed to fetch/);
    await page.context().close();
  } finally {
    await rig.stop();
    await server.close();
  }
});

test("the demo's client folder holds every INI value the Armory edits", async () => {
  const server = await new FixtureServer().start();
  const rig = new LauncherRig();
  writeDemoClient(rig.client);
  try {
    await rig.start(publish(server));
    const page = await openPage(rig);
    await page.getByRole("tab", { name: "Armory" }).click();
    const values = page.locator(".plate", { hasText: "Client INI" }).locator(".slider-value");
    await until(async () => (await values.first().innerText()) === "60", "the INI values");
    assert.deepEqual(await values.allInnerTexts(), ["60", "20", "50", "40", "0.50", "0.40", "0.60"]);
    for (const slider of await page.locator(".ini input[type=range]").all()) assert.ok(await slider.isEnabled());
    await page.locator(".plate", { hasText: "Client INI" }).scrollIntoViewIfNeeded();
    await shot(page, "armory-demo-ini");
    await page.context().close();
  } finally {
    await rig.stop();
    await server.close();
  }
});

describe("one launcher in developer mode", () => {
  let server;
  let rig;
  let page;
  before(async () => {
    server = await new FixtureServer().start();
    rig = new LauncherRig();
    rig.write("client/eqclient.ini", "[Defaults]\r\nSpellParticleDensity=0.50\r\nEnvironmentParticleDensity=0.40\r\n\r\n[Options]\r\nMaxFPS=60\r\nMaxBGFPS=20\r\nClipPlane=50\r\nActorClipPlane=40\r\n");
    await rig.start(publish(server));
  });
  after(async () => {
    await page?.context().close();
    await rig?.stop();
    await server?.close();
  });

  const play = () => page.locator("#play");
  const status = () => page.locator("#status-line .status-text").innerText();
  const open = async (name) => {
    await page.getByRole("tab", { name }).click();
    await page.locator(".tb-screen", { hasText: name }).waitFor();
  };

  test("start-up shows the frame, server status, tips and the local environment", async () => {
    page = await openPage(rig);
    await until(async () => (await page.locator(".conn-chip").innerText()) === "ARENA ONLINE", "the connection chip");
    await until(async () => (await page.locator("#splash").count()) === 0, "the splash removed");
    const paint = await page.evaluate(() => Object.fromEntries(performance.getEntriesByType("paint").map((e) => [e.name, Math.round(e.startTime)])));
    console.log(`first paint: ${paint["first-paint"]} ms, first contentful paint: ${paint["first-contentful-paint"]} ms after navigation start (paint timing API)`);
    assert.equal(await page.locator(".tb-screen").textContent(), "The Arena");
    assert.match(await page.locator(".conn-chip").getAttribute("title"), /^Carvossa · 3d 4h · updated \S+/);
    assert.deepEqual(await page.locator(".ledger-value").allInnerTexts(), ["42", "23ms"]);
    assert.match(await page.locator(".ledger-build").innerText(), /^Gilded Herald \S+/);
    assert.equal(await page.locator("#tip-line").innerText(), "ANNOUNCEMENT: Spring games begin at dusk");
    assert.ok(await page.getByLabel("Local dev").isChecked());
    assert.equal(await page.locator(".win-controls").isVisible(), false);
    await until(async () => (await play().innerText()) === "PATCH", "the PATCH label");
    assert.equal(await page.locator(".state-chip").innerText(), "NOT VERIFIED");
    assert.equal(await page.locator(".account-label").innerText(), "—");
    assert.ok(!page.url().includes("token="), "the token leaves the address");
    await shot(page, "arena-start");
  });

  test("start-up reads the configuration once, though the event stream repeats its last change", async () => {
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    await context.addInitScript(`(() => {
      window.__methods = [];
      const send = window.fetch;
      window.fetch = (url, init) => {
        if (String(url).endsWith("/api/call") && init?.body) window.__methods.push(JSON.parse(init.body).method);
        return send(url, init);
      };
    })();`);
    const fresh = await context.newPage();
    await fresh.goto(rig.pageURL);
    await until(async () => (await fresh.locator("#splash").count()) === 0, "the end of start-up");
    await sleep(1500); // the stream's repeated config:updated has long arrived
    const methods = await fresh.evaluate(() => window.__methods);
    for (const m of ["GetConfigStatus", "GetConfig", "GetEnvironments"]) {
      assert.equal(methods.filter((x) => x === m).length, 1, `${m} in ${methods.join(" ")}`);
    }
    await shot(fresh, "arena-configuration-read-once");
    await context.close();
  });

  test("a page on another local port gets no cookie, no token and no call through", async () => {
    assert.deepEqual(await page.context().cookies(), [], "the launcher sets no cookie");
    assert.ok(await page.evaluate(() => sessionStorage.getItem("herald.token")), "the page keeps its token in its tab");
    const before = JSON.stringify((await rig.call("GetSettings")).result);
    const forged = JSON.stringify({ method: "SavePreferences", args: ["forged", true, true, 15, "live", true, true, 40] });
    server.route(
      "/other-program.html",
      `<!doctype html><script>
      (async () => {
        const target = ${JSON.stringify(rig.origin)};
        const seen = { cookie: document.cookie, token: sessionStorage.getItem("herald.token") };
        // A simple request needs no preflight and carries the browser's cookies.
        await fetch(target + "api/call", { method: "POST", mode: "no-cors", credentials: "include", headers: { "Content-Type": "text/plain" }, body: ${JSON.stringify(forged)} }).catch(() => {});
        seen.call = await fetch(target + "api/call", { method: "POST", credentials: "include", headers: { "Content-Type": "application/json" }, body: ${JSON.stringify(forged)} }).then((r) => r.status, (e) => "refused");
        seen.events = await fetch(target + "api/events", { credentials: "include" }).then((r) => r.status, (e) => "refused");
        window.seen = seen;
      })();
      </script>`,
      "text/html",
    );
    const other = await page.context().newPage();
    await other.goto(server.url("/other-program.html"));
    const seen = await until(() => other.evaluate(() => window.seen), "the other page's attempts");
    await other.close();
    assert.deepEqual(seen, { cookie: "", token: null, call: "refused", events: "refused" });
    assert.equal(server.lastHeaders.get("/other-program.html").cookie, undefined, "no cookie of ours reaches the other server");
    assert.equal(JSON.stringify((await rig.call("GetSettings")).result), before, "nothing was saved");
  });

  test("the tab list moves with the keyboard and the route survives a reload", async () => {
    await page.getByRole("tab", { name: "The Arena" }).focus();
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.locator(".tb-screen").textContent(), "Chronicles");
    await page.keyboard.press("End");
    assert.equal(await page.locator(".tb-screen").textContent(), "Armory");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.locator(".tb-screen").textContent(), "The Arena");
    await page.keyboard.press("ArrowUp");
    assert.ok(page.url().endsWith("#armory"));
    await page.goto(rig.origin);
    await until(async () => (await page.locator(".tb-screen").textContent()) === "Armory", "the remembered route");
    await page.goto(`${rig.origin}#TRIUMPH%20`);
    await until(async () => (await page.locator(".tb-screen").textContent()) === "Hall of Triumph", "the TRIUMPH fragment");
    await page.goto(`${rig.origin}#nowhere`);
    await until(async () => (await page.locator(".tb-screen").textContent()) === "The Arena", "an unknown fragment");
  });

  test("the leaderboard fills three rows and dashes the rest", async () => {
    await open("Hall of Triumph");
    const rows = page.locator("table.board tbody tr");
    await until(async () => (await rows.first().innerText()).includes("Sevrin"), "leaderboard rows");
    const cells = await rows.evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim())));
    assert.deepEqual(cells[0], ["I", "Sevrin Ashcloak", "WAR/CLR/ROG/WIZ", "65", "1,234,567 pts", "Online"]);
    assert.deepEqual(cells[1], ["II", "Marrow Vell", "SHM/MNK/BRD/NEC", "64", "98,234 pts", "Offline"]);
    assert.deepEqual(cells[2], ["III", "Late Entrant", "RNG/PAL/DRU/ENC", "60", "500,000 pts", "Online"]);
    assert.deepEqual(cells[3], ["—", "—", "—", "—", "—", "—"]);
    assert.equal(await page.locator("table.board tbody tr.is-empty").count(), 2);
    assert.match(await page.locator(".panel-triumph .meta").first().innerText(), /^Last updated \d{4}-\d\d-\d\d \d\d:\d\d$/);
    assert.equal(await page.locator(".panel-triumph").getByRole("button", { name: "Retry" }).isVisible(), false);
    await shot(page, "triumph");
  });

  test("chronicles split, render safely and search", async () => {
    await open("Chronicles");
    const versions = page.locator(".release-version");
    const retry = page.locator(".panel-chronicles").getByRole("button", { name: "Retry" });
    // The page asked for the changelog at start-up, perhaps before the
    // launcher had its configuration: then Retry is offered, and asks again.
    if (await retry.isVisible()) await retry.click();
    await until(async () => (await versions.count()) === 3, "three releases");
    assert.deepEqual(await versions.allInnerTexts(), ["1.5.0", "1.4.0", "1.3.0"]);
    assert.deepEqual(await page.locator(".release-date").allInnerTexts(), ["2025-04-09", "2025-03-01", "rc.1"]);
    assert.match(await page.locator(".panel-chronicles .meta").innerText(), /^Source: remote · \S+/);
    assert.equal(await page.locator(".panel-chronicles").getByRole("button", { name: "Retry" }).isVisible(), false);
    const first = page.locator("details.release").first();
    assert.equal(await first.getAttribute("open"), "");
    assert.equal(await page.locator("details.release").nth(1).getAttribute("open"), null);
    assert.equal(await first.locator(".tag").first().innerText(), "BALANCE");
    assert.equal(await first.locator(".entry-details > summary").innerText(), "Details");
    assert.equal(await first.locator("a").count(), 1, "only the https link is a link");
    assert.ok((await first.innerText()).includes("[the masters](mailto:gm@carvossa.example)"));
    assert.equal(await page.locator(".release-body img").count(), 0, "no HTML is interpreted");
    await shot(page, "chronicles");

    await page.getByLabel("Search patch notes").fill("ROGUES");
    assert.deepEqual(await versions.allInnerTexts(), ["1.4.0"]);
    assert.equal(await page.locator("details.release").first().getAttribute("open"), "");
    assert.equal(await page.locator(".release-body mark").first().innerText(), "Rogues");
    await page.getByLabel("Search patch notes").fill("2025-03");
    assert.deepEqual(await versions.allInnerTexts(), ["1.4.0"]);
    await page.getByLabel("Search patch notes").fill("crowds react");
    assert.equal(await page.locator(".entry-details").first().getAttribute("open"), "", "a highlight opens the details");
    await shot(page, "chronicles-search");
    await page.getByLabel("Search patch notes").fill("dragons");
    assert.equal(await page.locator(".releases").innerText(), "No entries match");
    await page.getByLabel("Search patch notes").fill("");

    // A link opens through the launcher, never in the page.
    const before = page.url();
    await first.locator("a").click();
    await sleep(200);
    assert.equal(page.url(), before);
  });

  test("client INI values: a missing key stays disabled, a moved slider is applied", async () => {
    await open("Armory");
    const apply = page.getByRole("button", { name: "Apply to eqclient.ini" });
    const actor = page.getByLabel("Actor Particle Density");
    await until(async () => (await page.locator(".slider", { has: actor }).locator(".slider-value").innerText()) === "not in your eqclient.ini", "the missing key");
    assert.ok(await actor.isDisabled());
    assert.ok(await apply.isDisabled());
    const maxFPS = page.getByLabel("Max FPS", { exact: true });
    await maxFPS.focus();
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.locator(".slider", { has: maxFPS }).locator(".slider-value").innerText(), "70");
    assert.ok(await apply.isEnabled());
    await apply.click();
    await until(async () => (await page.locator(".plate", { hasText: "Client INI" }).locator(".result").innerText()) === "eqclient.ini updated.", "the INI result");
    const ini = rig.read("client/eqclient.ini");
    assert.match(ini, /MaxFPS=70\r\n/);
    assert.match(ini, /ClipPlane=50/);
    assert.doesNotMatch(ini, /ActorParticleDensity/);
    // The values are read back after the write; then nothing is left to apply.
    await until(async () => await apply.isDisabled(), "nothing left to apply");
    await shot(page, "armory");
  });

  test("client INI results: an update and a refusal differ in colour, and both read well", async () => {
    const apply = page.getByRole("button", { name: "Apply to eqclient.ini" });
    const result = page.locator(".plate", { hasText: "Client INI" }).locator(".result");
    const nudge = async () => {
      await page.getByLabel("Max BG FPS").focus();
      await page.keyboard.press("ArrowLeft");
    };
    await nudge();
    await apply.click();
    await until(async () => (await result.innerText()) === "eqclient.ini updated.", "the update");
    const ok = await shownColours(result);
    await until(async () => await apply.isDisabled(), "the values read back");
    await nudge();
    // Gone from the folder since the page read it: the launcher refuses.
    const kept = rig.read("client/eqclient.ini");
    rmSync(join(rig.client, "eqclient.ini"));
    await apply.click();
    await until(async () => (await result.innerText()) !== "eqclient.ini updated.", "the refusal");
    const refused = await shownColours(result);
    rig.write("client/eqclient.ini", kept);
    assert.notEqual(ok.shown, refused.shown, `${await result.innerText()}: the colour of an update`);
    for (const c of [ok, refused]) assert.ok(c.contrast >= 4.5, `${c.shown} on ${c.background}: ${c.contrast.toFixed(2)}:1`);
    await result.scrollIntoViewIfNeeded();
    await shot(page, "armory-ini-refused");
  });

  test("client folder rows: choose a folder through the page's dialog, then clear it", async () => {
    const rows = page.locator(".folder-row");
    await until(async () => (await rows.count()) === 3, "three folder rows");
    const local = page.locator('.folder-row[data-env="local"]');
    assert.equal(await local.locator(".folder-env").innerText(), "Carvossa Local (active)");
    assert.equal(await local.locator(".folder-path").textContent(), rig.client);
    const test = page.locator('.folder-row[data-env="test"]');
    assert.equal(await test.locator(".folder-path").innerText(), "No client folder selected");
    assert.equal(await test.getByRole("button", { name: "Clear" }).count(), 0);

    // A second client folder for the test arena, typed into the dialog.
    rig.write("client2/eqgame.exe", readFileSync(join(rig.client, "eqgame.exe")));
    rig.write("client2/Resources/.keep", "");
    const second = join(rig.dir, "client2");
    await test.getByRole("button", { name: "Change folder" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Folder path").waitFor();
    assert.equal(await dialog.getByLabel("Folder path").getAttribute("placeholder"), "/home/you/Games/EverQuest", "a hint for this system");
    await shot(page, "folder-dialog");
    // A path the launcher cannot use is said inside the dialog, which stays
    // open for the player to correct it.
    for (const [typed, sentence] of [
      ["client2", "Type the folder's full path, for example /home/you/Games/EverQuest."],
      [join(rig.dir, "nowhere"), "That folder does not exist."],
      [join(second, "eqgame.exe"), "Choose a folder, not a file."],
    ]) {
      await dialog.getByLabel("Folder path").fill(typed);
      await page.keyboard.press("Enter");
      await until(async () => (await dialog.getByRole("alert").innerText()) === sentence, `the refusal of ${typed}`);
      assert.ok(await dialog.isVisible(), "the dialog stays open");
    }
    await shot(page, "folder-dialog-refused");
    assert.equal(await page.locator(".toast-error").count(), 0, "no error toast besides the dialog");
    await dialog.getByLabel("Folder path").fill(second);
    await page.keyboard.press("Enter");
    await until(async () => (await test.locator(".folder-path").textContent()) === second, "the new folder");
    assert.ok((await page.locator(".toast").last().innerText()).includes(`now uses ${second}. Patch before playing.`));
    await test.getByRole("button", { name: "Clear" }).click();
    await until(async () => (await test.locator(".folder-path").innerText()) === "No client folder selected", "the cleared folder");
    assert.ok((await page.locator(".toast").last().innerText()).includes("no longer has a client folder."));

    // Cancelling the dialog changes nothing and shows no error.
    await test.getByRole("button", { name: "Change folder" }).click();
    await dialog.getByLabel("Folder path").waitFor();
    await page.keyboard.press("Escape");
    await sleep(300);
    assert.equal(await page.locator(".toast-error").count(), 0);
  });

  test("profiles: add, make active, edit and delete with confirmation", async () => {
    const barracks = page.locator(".plate", { hasText: "The Barracks" });
    await barracks.getByText("No profiles yet.").waitFor();
    const profiles = barracks.locator(".profile");
    const add = async (label, account, password) => {
      const count = await profiles.count();
      await page.getByLabel("Label", { exact: true }).fill(label);
      await page.getByLabel("Account", { exact: true }).fill(account);
      await page.getByLabel("Server select").fill("Carvossa");
      await page.getByLabel("Password", { exact: true }).fill(password);
      await page.getByRole("button", { name: "Save profile" }).click();
      await until(async () => (await profiles.count()) === count + 1, `profile ${label}`);
    };
    await add("Sevrin", "sevrin_acc", "hunter2");
    await add("Marrow", "marrow_acc", "");
    await until(async () => (await profiles.count()) === 2, "two profiles");
    assert.equal(await profiles.first().locator(".profile-meta").innerText(), "sevrin_acc · Carvossa · password saved");
    assert.equal(await profiles.nth(1).locator(".profile-meta").innerText(), "marrow_acc · Carvossa");
    assert.ok(await profiles.first().getByRole("button", { name: "Launch box" }).isDisabled());

    await profiles.first().getByRole("button", { name: "Set active" }).click();
    await until(async () => (await page.locator(".account-label").innerText()) === "Sevrin", "the account chip");
    await profiles.first().locator(".badge", { hasText: "Active" }).waitFor();

    await profiles.nth(1).getByRole("button", { name: "Edit" }).click();
    assert.equal(await page.locator(".form-title").innerText(), "Edit profile");
    assert.equal(await page.getByLabel("Password", { exact: true }).inputValue(), "");
    await page.getByLabel("Label", { exact: true }).fill("Marrow Vell");
    await page.getByRole("button", { name: "Save profile" }).click();
    await until(async () => (await profiles.nth(1).locator(".profile-label").innerText()) === "Marrow Vell", "the edited label");

    await profiles.nth(1).getByRole("button", { name: "Delete" }).click();
    await profiles.nth(1).getByText("Delete this profile?").waitFor();
    await shot(page, "armory-profiles");
    await profiles.nth(1).getByRole("button", { name: "Confirm delete" }).click();
    await until(async () => (await profiles.count()) === 1, "one profile left");
  });

  test("patch and play: the play button patches, then launches for the active profile; a double click is one press", async () => {
    await open("The Arena");
    // The second click of a double click would land on CANCEL PATCH.
    await play().dblclick();
    await until(async () => (await play().innerText()) === "ENTER ARENA (PLAY)", "a verified client", 60000);
    assert.ok(!(await status()).includes("cancelled"), await status());
    assert.equal(await status(), "Files verified. Login and zoning are only proven when you connect.");
    assert.equal(await page.locator(".state-chip").innerText(), "VERIFIED");
    await shot(page, "arena-verified");
    await play().dblclick();
    await until(async () => (await page.locator(".toast", { hasText: "Client launched" }).count()) > 0, "the launch toast");
    await sleep(1000);
    assert.equal((await rig.call("RunningClients")).result.length, 1, "a double click launches one client");
    assert.ok((await page.locator(".toast", { hasText: "Client launched" }).innerText()).includes("Sevrin launched."));
    await until(async () => (await play().innerText()) === "LAUNCH BOX (+)", "the box label");
    await open("Armory");
    await until(async () => /Sevrin · PID \d+ · box 1 · \d+s · Alive/.test(await page.locator(".running-clients").innerText()), "the running client");
    assert.ok(await page.locator(".profile").first().getByRole("button", { name: "Launch box" }).isEnabled());
    await shot(page, "armory-running");
    await rig.endClients();
  });

  test("a box window that cannot be placed is for the support log, not the player", async () => {
    // Box stagger is on, and this launcher has no display to move the
    // second box's window on.
    await open("The Arena");
    assert.equal((await rig.call("Launch")).error, undefined);
    const second = await rig.call("AddProfile", "Second box", "second_acc", "", "");
    assert.equal((await rig.call("LaunchBox", second.result.id)).error, undefined);
    await until(() => rig.read("settings/logs/herald.log").includes("launch: window stagger skipped for box 2: launch: no X display"), "the support log line");
    await sleep(500);
    assert.equal(await page.locator(".toast", { hasText: /stagger|display/i }).count(), 0);
    assert.doesNotMatch(await status(), /stagger|display/i);
    await shot(page, "arena-second-box");
    await rig.endClients();
    assert.equal((await rig.call("DeleteProfile", second.result.id)).error, undefined);
  });

  test("a launch refused for a new patch patches first and then launches", async () => {
    await open("Armory");
    await page.locator(".running-clients", { hasText: "No running clients." }).waitFor();
    await open("The Arena");
    await until(async () => (await play().innerText()) === "ENTER ARENA (PLAY)", "no running client");
    // The same address now publishes the next release. The launcher keeps a
    // manifest for 60 s, so the page still shows a verified client until the
    // launch itself asks the server again.
    serveRelease(server, "/local/", "r2");
    const fetched = server.lastHit.get("/local/manifest.json") ?? 0;
    await sleep(Math.max(0, fetched + 61000 - Date.now()));
    assert.equal(await play().innerText(), "ENTER ARENA (PLAY)");
    const hitsBefore = server.hits.get("/local/files/dinput8.dll") ?? 0;
    await play().click();
    await until(async () => (server.hits.get("/local/files/dinput8.dll") ?? 0) > hitsBefore && (await rig.call("RunningClients")).result?.length === 1, "the patched launch", 60000);
    // The page learns of the launch from the answer to its own call, a moment
    // after the client shows in the list.
    await until(async () => (await page.locator(".toast", { hasText: "Client launched" }).count()) > 0, "the launch toast");
    assert.ok(rig.read("client/dinput8.dll").includes("r2"));
    await until(async () => (await play().innerText()) === "LAUNCH BOX (+)", "the box label");
    await rig.endClients();
  });

  test("auto-play counts down after a reload, a click cancels it, the next start launches, and never while a client runs", async () => {
    await open("Armory");
    await page.getByLabel("Auto-Play Enabled").check();
    const countdown = page.getByLabel("Countdown");
    await countdown.focus();
    await page.keyboard.press("Home"); // 5 s, the shortest
    await sleep(400);
    const saved = JSON.parse(rig.read("settings/settings.json"));
    assert.equal(saved.autoPlayEnabled, true);
    assert.equal(saved.countdownSeconds, 5);

    await page.goto(`${rig.origin}#arena`);
    await page.reload(); // a new start of the interface
    await until(async () => /^Auto-launching in [1-5]s\.\.\.$/.test(await page.locator(".countdown-text").innerText()), "the countdown chip");
    assert.match(await play().innerText(), /^ENTER ARENA \(AUTO-LAUNCH IN [1-5]S\)$/i);
    await until(async () => (await page.locator("#splash").count()) === 0, "the end of start-up");
    await sleep(400); // the panel's entrance
    if ((await page.locator(".countdown-text").innerText()).startsWith("Auto-launching")) await shot(page, "arena-countdown");
    await page.mouse.click(600, 300);
    assert.equal(await page.locator(".countdown-text").innerText(), "Auto-launch cancelled");
    await sleep(5500);
    assert.equal((await rig.call("RunningClients")).result.length, 0, "a cancelled countdown launches nothing");

    await page.reload();
    await until(async () => (await page.locator(".countdown-text").innerText()) === "Auto-launch complete", "the auto-launch", 15000);
    assert.equal((await rig.call("RunningClients")).result.length, 1);

    // While that client runs, a reload starts no countdown and no second client.
    await page.reload();
    await until(async () => (await play().innerText()) === "LAUNCH BOX (+)", "the box label");
    await sleep(6000);
    assert.ok(!(await page.locator(".countdown-text").innerText()).startsWith("Auto-launching"));
    assert.equal((await rig.call("RunningClients")).result.length, 1, "one client, however often the page loads");
    await rig.endClients();
  });
});

describe("a profile store that cannot be opened", () => {
  const LOCKED = "Your saved profiles are locked: unlock your keyring (or start your desktop's keyring service), then try again.";
  const barracks = (page) => page.locator(".plate", { hasText: "The Barracks" });
  const openArmory = async (page) => {
    await page.getByRole("tab", { name: "Armory" }).click();
    await page.locator(".tb-screen", { hasText: "Armory" }).waitFor();
  };
  const startsNormally = async (page) => {
    await page.locator(".titlebar").waitFor();
    await until(async () => (await page.locator("#splash").count()) === 0, "the end of start-up");
    assert.equal(await page.getByRole("heading", { name: "The Gilded Herald could not start" }).count(), 0);
  };

  describe("a damaged profiles.enc", () => {
    let server;
    let rig;
    let page;
    let configURL;
    before(async () => {
      server = await new FixtureServer().start();
      configURL = publish(server);
      rig = new LauncherRig();
      await rig.start(configURL);
      const added = await rig.call("AddProfile", "Sevrin", "sevrin_acc", "hunter2", "");
      assert.equal(added.error, undefined);
      assert.equal((await rig.call("SetActiveProfile", added.result.id)).error, undefined);
      await rig.halt();
      const enc = join(rig.settingsDir, "profiles.enc");
      const bytes = readFileSync(enc);
      bytes[bytes.length >> 1] ^= 0x5a;
      writeFileSync(enc, bytes);
      await rig.start(configURL);
    });
    after(async () => {
      await page?.context().close();
      await rig?.stop();
      await server?.close();
    });

    test("the page starts, play works unassigned, and the Armory offers a confirmed reset", async () => {
      const settings = await rig.call("GetSettings");
      assert.equal(settings.error, undefined, "settings load without the profile store");
      assert.equal(settings.result.activeProfileId, "");
      assert.match((await rig.call("ListProfiles")).error, /^profile store is corrupt; reset profiles to continue/);

      page = await openPage(rig);
      await startsNormally(page);
      const play = page.locator("#play");
      await play.click();
      await until(async () => (await play.innerText()) === "ENTER ARENA (PLAY)", "a verified client", 60000);
      await play.click();
      await until(async () => (await rig.call("RunningClients")).result?.length === 1, "the launch");
      const [client] = (await rig.call("RunningClients")).result;
      assert.equal(client.label, "Unassigned");
      await until(async () => (await page.locator(".toast", { hasText: "EverQuest launched." }).count()) > 0, "the launch toast");
      await rig.endClients();

      await openArmory(page);
      const b = barracks(page);
      const reset = b.getByRole("button", { name: "Reset profiles" });
      await reset.waitFor();
      assert.ok(await b.getByText("Profile store corrupt").isVisible());
      assert.equal(await b.getByText("Profiles unavailable").isVisible(), false);
      assert.equal(await b.getByRole("button", { name: "Try again" }).isVisible(), false);
      assert.equal(await b.getByText("No profiles yet.").count(), 0, "an unreadable store is not an empty one");
      assert.ok(await page.getByRole("button", { name: "Save profile" }).isDisabled());
      assert.ok(await b.getByText("Profiles cannot be saved until the store is reset.").isVisible());
      await shot(page, "armory-profiles-corrupt");

      // Cancel keeps the store as it is.
      await reset.click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("Resetting deletes every saved account profile and password.", { exact: false }).waitFor();
      await shot(page, "armory-profiles-reset-confirm");
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await dialog.waitFor({ state: "detached" });
      assert.match((await rig.call("ListProfiles")).error, /^profile store is corrupt/);
      assert.ok(await reset.isVisible());

      await reset.click();
      await dialog.getByRole("button", { name: "Reset profiles" }).click();
      await b.getByText("No profiles yet.").waitFor();
      assert.equal(await reset.isVisible(), false);
      assert.equal(await b.getByText("Profiles cannot be saved", { exact: false }).isVisible(), false);
      assert.deepEqual((await rig.call("ListProfiles")).result, []);
      await page.getByLabel("Label", { exact: true }).fill("Marrow");
      await page.getByLabel("Account", { exact: true }).fill("marrow_acc");
      await page.getByRole("button", { name: "Save profile" }).click();
      await until(async () => (await b.locator(".profile").count()) === 1, "a profile saved after the reset");
    });

    test("a refusal shows under the field it is about, and goes when the field is edited", async () => {
      const b = barracks(page);
      const label = page.getByLabel("Label", { exact: true });
      const account = page.getByLabel("Account", { exact: true });
      const server = page.getByLabel("Server select");
      const save = page.getByRole("button", { name: "Save profile" });
      const euros = "€".repeat(14); // 14 characters for maxLength, 42 bytes for the launcher
      const cases = [
        { label: euros, account: "acc", server: "", field: label, id: "profile-label-error", text: "Label must be at most 40 characters (accented letters and symbols count as 2 or 3)." },
        { label: "Sev\trin", account: "acc", server: "", field: label, id: "profile-label-error", text: "Label must not contain tabs, line breaks or other control characters." },
        { label: "Sevrin", account: "a\tb", server: "", field: account, id: "profile-account-error", text: "Account must not contain tabs, line breaks or other control characters." },
        { label: "Sevrin", account: "acc", server: "Carv\tossa", field: server, id: "profile-serverSelect-error", text: "Server select must not contain tabs, line breaks or other control characters." },
      ];
      for (const c of cases) {
        // The page's own check and the launcher's refusal say the same.
        assert.equal((await rig.call("AddProfile", c.label, c.account, "", c.server)).error, c.text);
        await label.fill(c.label);
        await account.fill(c.account);
        await server.fill(c.server);
        assert.equal(await label.inputValue(), c.label, "the input took the whole label");
        await save.click();
        const message = page.locator(`#${c.id}`);
        await until(async () => (await message.isVisible()) && (await message.innerText()) === c.text, `the refusal ${c.text}`);
        assert.equal(await c.field.getAttribute("aria-invalid"), "true");
        assert.equal(await c.field.getAttribute("aria-describedby"), c.id);
        assert.equal(await b.locator(".field-error:visible").count(), 1, "only the refused field shows an error");
        if (c.text.includes("control characters") && c.field === label) await shot(page, "armory-profile-refusal");
        await c.field.press("End");
        await c.field.press("Backspace");
        assert.equal(await message.isVisible(), false, "editing the field clears its error");
        assert.equal(await c.field.getAttribute("aria-invalid"), null);
        assert.equal(await c.field.getAttribute("aria-describedby"), null);
      }
      assert.equal(await b.locator(".profile").count(), 1, "no refused profile was saved");

      // A successful save clears what a refusal left.
      await label.fill(euros);
      await account.fill("acc");
      await server.fill("");
      await save.click();
      await page.locator("#profile-label-error").waitFor();
      await label.fill("€".repeat(13));
      await save.click();
      await until(async () => (await b.locator(".profile").count()) === 2, "the second profile");
      assert.equal(await label.inputValue(), "");
      assert.equal(await b.locator(".field-error:visible").count(), 0);
    });

    test("a refusal about no field shows under the form", async () => {
      const b = barracks(page);
      const have = (await rig.call("ListProfiles")).result.length;
      for (let i = have; i < 100; i++) assert.equal((await rig.call("AddProfile", `Box ${i}`, `box_${i}`, "", "")).error, undefined);
      await until(async () => (await b.locator(".profile").count()) === 100, "a hundred profiles");
      await page.getByLabel("Label", { exact: true }).fill("One too many");
      await page.getByLabel("Account", { exact: true }).fill("extra");
      await page.getByRole("button", { name: "Save profile" }).click();
      const message = b.locator(".profile-form .note.is-error");
      await until(async () => (await message.isVisible()) && (await message.innerText()) === "You have 100 profiles, the most the launcher keeps. Delete one to add another.", "the limit");
      assert.equal(await b.locator(".field-error:visible").count(), 0);
      assert.equal(await page.getByLabel("Label", { exact: true }).getAttribute("aria-invalid"), null);
      assert.equal(await page.getByLabel("Label", { exact: true }).inputValue(), "One too many", "the form stays filled");
    });
  });

  test("a key its keyring service cannot give offers a retry and never a reset", async () => {
    const server = await new FixtureServer().start();
    const rig = new LauncherRig();
    const key = `herald-key:secret-service\n${"0123456789abcdef".repeat(2)}`;
    const enc = Buffer.alloc(64, 7);
    rig.write("settings/profiles.key", key);
    rig.write("settings/profiles.enc", enc);
    try {
      // No session bus: the key service cannot answer.
      await rig.start(publish(server), { DBUS_SESSION_BUS_ADDRESS: "" });
      assert.equal((await rig.call("ListProfiles")).error, LOCKED);
      const page = await openPage(rig);
      await startsNormally(page);
      await openArmory(page);
      const b = barracks(page);
      const again = b.getByRole("button", { name: "Try again" });
      await again.waitFor();
      assert.ok(await b.getByText("Profiles unavailable").isVisible());
      assert.ok(await b.getByText(LOCKED, { exact: true }).isVisible(), "the launcher's words, as given");
      assert.equal(await b.getByRole("button", { name: "Reset profiles" }).isVisible(), false);
      assert.equal(await b.getByText("Profile store corrupt").isVisible(), false);
      assert.equal(await b.getByText("No profiles yet.").count(), 0);
      assert.ok(await page.getByRole("button", { name: "Save profile" }).isDisabled());
      await shot(page, "armory-profiles-locked");

      // A retry while still locked changes nothing, on screen or on disk.
      await again.click();
      await until(async () => await again.isEnabled(), "the retry answered");
      assert.ok(await b.getByText(LOCKED, { exact: true }).isVisible());
      assert.equal(rig.read("settings/profiles.key"), key);
      assert.deepEqual(readFileSync(join(rig.settingsDir, "profiles.enc")), enc);

      // Once the store opens (here: no store at all, so a new one), Try
      // again brings the list and the form back.
      rmSync(join(rig.settingsDir, "profiles.key"));
      rmSync(join(rig.settingsDir, "profiles.enc"));
      await again.click();
      await b.getByText("No profiles yet.").waitFor();
      assert.equal(await again.isVisible(), false);
      assert.ok(await page.getByRole("button", { name: "Save profile" }).isEnabled());
      await page.context().close();
    } finally {
      await rig.stop();
      await server.close();
    }
  });
});

describe("the native window's bridge", () => {
  let site;
  let page;
  before(async () => {
    site = await serveBuild(join(here, "../build"));
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    await context.addInitScript(nativeInitScript(NATIVE_ANSWERS));
    page = await context.newPage();
    page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
    await page.goto(site.url);
    await page.locator(".titlebar").waitFor();
    await until(async () => (await page.locator("#splash").count()) === 0, "the splash removed");
  });
  after(async () => {
    await page?.context().close();
    await site?.close();
  });

  const calls = () => page.evaluate(() => window.__calls.map((c) => c.method));
  const event = (name, data) => page.evaluate(([n, d]) => window.__heraldBridge.event(n, d), [name, data]);
  const statusText = () => page.locator("#status-line .status-text").innerText();

  test("calls go through the message handler, and a quick start-up never shows the splash", async () => {
    const made = await calls();
    assert.equal(made[0], "GetShellInfo");
    assert.ok(made.includes("GetSettings") && made.includes("GetLauncherState"));
    // The splash may show only once start-up has taken 300 ms.
    const splash = await page.evaluate(() => ({ seen: window.__splashSeen, seenAt: window.__splashSeenAt, goneAt: window.__splashGoneAt }));
    console.log(`start-up took ${Math.round(splash.goneAt)} ms after navigation start; splash ${splash.seen ? `shown at ${Math.round(splash.seenAt)} ms` : "never shown"}`);
    if (splash.seen) assert.ok(splash.seenAt >= 300, "the splash waits 300 ms");
    if (splash.goneAt < 300) assert.equal(splash.seen, false, "a quick start-up never shows the splash");
    assert.equal(await page.getByLabel("Local dev").isVisible(), false, "no local environment outside developer mode");
    assert.equal(await page.locator("#play").innerText(), "SELECT CLIENT FOLDER");
    assert.equal(await page.locator(".conn-chip").innerText(), "NO SIGNAL");
    assert.deepEqual(await page.locator(".ledger-value").allInnerTexts(), ["—", "—"]);
  });

  test("the title bar draws the window buttons, drags and toggles maximise", async () => {
    assert.ok(await page.locator(".win-controls").isVisible());
    await page.getByRole("button", { name: "Minimise" }).click();
    await page.getByRole("button", { name: "Maximise" }).click();
    const box = await page.locator(".wordmark").boundingBox();
    await page.mouse.move(box.x + 400, box.y + 5);
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.dblclick(box.x + 400, box.y + 5);
    const made = await calls();
    assert.ok(made.includes("WindowMinimise"));
    assert.ok(made.filter((m) => m === "WindowToggleMaximise").length >= 2, "the button and the double click");
    assert.ok(made.includes("WindowStartDrag"));
    await shot(page, "native-window-arena");
  });

  test("update events: progress with no total, an empty failure, the update button", async () => {
    await event("update:available", { available: true, latest: { version: "1.2.5" } });
    assert.equal(await statusText(), "Update 1.2.5 available");
    assert.equal(await page.locator("#status-line").getByRole("button", { name: "Update now" }).isVisible(), true);
    await event("update:progress", { done: 10, total: 0 });
    assert.equal(await statusText(), "Downloading update: 0%");
    await event("update:progress", { done: 999, total: 1000 });
    assert.equal(await statusText(), "Downloading update: 99%");
    await event("update:failed", { message: "  " });
    assert.equal(await statusText(), "Update installation failed. The current launcher was not changed.");
    assert.ok(await page.locator("#status-line.is-error").isVisible());
  });

  test("toasts: at most four, clear of the links and the play button; an error toast can be dismissed and leaves by itself", async () => {
    await page.evaluate(() => document.querySelectorAll(".toast").forEach((t) => t.remove()));
    await event("update:failed", { message: "Disk full" });
    for (let i = 1; i <= 4; i++) await event("update:available", { available: true, latest: { version: `1.2.${4 + i}` } });
    const bodies = () => page.locator(".toast .toast-body").allInnerTexts();
    assert.deepEqual(await bodies(), ["Update 1.2.5 available", "Update 1.2.6 available", "Update 1.2.7 available", "Update 1.2.8 available"]);
    await sleep(300); // the entrance
    const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    const links = await page.locator(".plate", { has: page.locator(".roads") }).boundingBox();
    const play = await page.locator("#play").boundingBox();
    for (const box of await page.locator(".toast").evaluateAll((ts) => ts.map((t) => t.getBoundingClientRect().toJSON()))) {
      assert.ok(!overlap(box, links), `a toast at ${JSON.stringify(box)} covers the links`);
      assert.ok(!overlap(box, play), `a toast at ${JSON.stringify(box)} covers the play button`);
    }
    await shot(page, "native-window-toasts");
    await page.getByRole("button", { name: "Dismiss Update available" }).first().click();
    assert.equal((await bodies()).length, 3);
    // A toast under the pointer is being read and stays: the pointer leaves.
    await page.mouse.move(5, 700);

    await event("update:failed", { message: "Disk full again" });
    await sleep(5300);
    assert.deepEqual(await bodies(), ["Disk full again"], "an error outlasts the others");
    await until(async () => (await bodies()).length === 0, "the error toast gone", 6000);
  });

  test("a destructive confirmation focuses Cancel; Escape answers no and Enter outside a button yes", async () => {
    await page.getByRole("tab", { name: "Armory" }).click();
    const enable = page.getByRole("button", { name: "Enable", exact: true });
    await enable.click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancel");
    assert.ok(await dialog.locator(".btn-danger", { hasText: "Enable LAA" }).isVisible());
    await shot(page, "native-window-confirm");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Enable", "the focus returns");
    assert.ok(!(await calls()).includes("EnableLAA"));
    await enable.click();
    await dialog.waitFor();
    await dialog.locator(".modal-text").click();
    await page.keyboard.press("Enter");
    await until(async () => (await calls()).includes("EnableLAA"), "EnableLAA");
  });
});

test("reduced motion: no carving, dust or pulsing; the keyboard focus is drawn", async () => {
  const site = await serveBuild(join(here, "../build"));
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, reducedMotion: "reduce" });
  try {
    await context.addInitScript(nativeInitScript({ ...NATIVE_ANSWERS, GetLauncherState: { state: "patching", message: "", detail: "" } }));
    const page = await context.newPage();
    await page.goto(site.url);
    await page.locator(".titlebar").waitFor();
    assert.equal(await page.locator(".carved-line.carve").count(), 0);
    assert.equal(await page.locator(".state-chip .sq-busy").evaluate((e) => getComputedStyle(e).animationName), "none");
    const canvas = await page.locator("canvas.dust").evaluate((c) => c.toDataURL());
    await sleep(300);
    assert.equal(await page.locator("canvas.dust").evaluate((c) => c.toDataURL()), canvas, "the dust stays still");
    await page.keyboard.press("Tab");
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.equal(outline, "solid", "the focused control shows a ring");
    await shot(page, "reduced-motion-focus");
  } finally {
    await context.close();
    await site.close();
  }
});

test("nothing to show: no INI values without a folder, no patch notes yet; a long folder path keeps its end", async () => {
  const site = await serveBuild(join(here, "../build"));
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  const long = "/home/player/.wine-eq/drive_c/Program Files (x86)/Games/EverQuest Rain of Fear 2/Carvossa Live";
  try {
    // The stand-in's answers: no client INI to read, an empty changelog.
    await context.addInitScript(nativeInitScript({ ...NATIVE_ANSWERS, GetClientFolders: { live: long, test: "", local: "" } }));
    const page = await context.newPage();
    await page.goto(site.url);
    await until(async () => (await page.locator("#splash").count()) === 0, "the end of start-up");

    await page.getByRole("tab", { name: "Chronicles" }).click();
    assert.equal(await page.locator(".releases").innerText(), "No patch notes yet.");
    await page.getByLabel("Search patch notes").fill("rogues");
    assert.equal(await page.locator(".releases").innerText(), "No patch notes yet.", "a search of nothing is no search");

    await page.getByRole("tab", { name: "Armory" }).click();
    const ini = page.locator(".plate", { hasText: "Client INI" });
    await ini.getByText("Select a client folder first").waitFor();
    assert.equal(await ini.locator(".slider-value:visible").count(), 0, "no values without a file to read them from");
    assert.equal(await ini.locator("input[type=range]:visible").count(), 0);

    const row = page.locator('.folder-row[data-env="live"]');
    assert.equal(await row.locator(".folder-path").getAttribute("title"), long);
    assert.equal(await row.locator(".path-tail").innerText(), "/Carvossa Live");
    const fits = await row.evaluate((r) => {
      const tail = r.querySelector(".path-tail").getBoundingClientRect();
      const info = r.querySelector(".folder-info").getBoundingClientRect();
      const head = r.querySelector(".path-head");
      return { tailShown: tail.right <= info.right + 0.5 && tail.width > 0, headCut: head.scrollWidth > head.clientWidth };
    });
    assert.deepEqual(fits, { tailShown: true, headCut: true }, "the middle is cut, the end shows");
    await row.scrollIntoViewIfNeeded();
    await shot(page, "armory-long-folder");
  } finally {
    await context.close();
    await site.close();
  }
});

test("a slow start shows the splash at once, with no fade", async () => {
  const site = await serveBuild(join(here, "../build"));
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  try {
    await context.addInitScript(nativeInitScript(NATIVE_ANSWERS, { delayMs: 150 }));
    // Every opacity the splash shows in, frame by frame.
    await context.addInitScript(`window.__splashOpacities = new Set();
      const watch = () => {
        const splash = document.getElementById("splash");
        if (splash) window.__splashOpacities.add(getComputedStyle(splash).opacity);
        if (splash || document.readyState === "loading") requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);`);
    const page = await context.newPage();
    await page.goto(site.url);
    await page.locator("#splash").waitFor({ state: "visible" });
    await shot(page, "splash-slow-start");
    await until(async () => (await page.locator("#splash").count()) === 0, "the end of start-up");
    const seen = await page.evaluate(() => [...window.__splashOpacities]);
    const splash = await page.evaluate(() => ({ seenAt: window.__splashSeenAt, goneAt: window.__splashGoneAt }));
    console.log(`slow start: splash shown at ${Math.round(splash.seenAt)} ms, gone at ${Math.round(splash.goneAt)} ms`);
    assert.ok(splash.seenAt >= 300, "not before 300 ms");
    assert.deepEqual(seen.sort(), ["0", "1"], `opacities seen: ${seen.join(", ")}`);
  } finally {
    await context.close();
    await site.close();
  }
});

describe("edge cases against a stand-in shell", () => {
  let site;
  let page;
  const answers = {
    ...NATIVE_ANSWERS,
    GetLauncherState: { state: "unverified", verified: false, message: "Patch required before play", detail: "" },
    GetClientIniSettings: { available: true, maxFPS: 60, maxBGFPS: 20, clipPlane: 50, actorClipPlane: 40, spellParticleDensity: 0.5, environmentParticleDensity: 0.4, actorParticleDensity: 0, missing: ["ActorParticleDensity"] },
    ApplyClientIniSettings: null,
    CheckForUpdate: { available: false, latest: { version: "1.2.4" }, current: "v1.2.4", message: "launcher is up to date" },
    GetUpdateState: { available: true, latest: { version: "1.2.5" }, current: "v1.2.4", message: "" },
    Patch: "op-1",
  };
  before(async () => {
    site = await serveBuild(join(here, "../build"));
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    await context.addInitScript(nativeInitScript(answers));
    page = await context.newPage();
    await page.goto(site.url);
    await until(async () => (await page.locator("#splash").count()) === 0, "the end of start-up");
  });
  after(async () => {
    await page?.context().close();
    await site?.close();
  });
  const calls = (method) => page.evaluate((m) => window.__calls.filter((c) => c.method === m).map((c) => c.args), method);
  const event = (name, data) => page.evaluate(([n, d]) => window.__heraldBridge.event(n, d), [name, data]);
  const statusText = () => page.locator("#status-line .status-text").innerText();

  test("an environment without published configuration disables play; the theme is written back as read", async () => {
    await page.getByLabel("Test arena").check();
    await until(async () => (await statusText()) === "No server configuration published for Carvossa Test", "the status line");
    assert.ok(await page.locator("#play").isDisabled());
    const saved = (await calls("SavePreferences")).at(-1);
    assert.deepEqual(saved.slice(0, 2), ["carvossa", false]);
    assert.equal(saved[4], "test");
    await page.getByLabel("Live arena").check();
    await until(async () => (await statusText()) === "Patch required before play", "the live state");
  });

  test("patch events of another operation are ignored; the environment stays while a patch runs", async () => {
    await page.locator("#play").click();
    await until(async () => (await page.locator("#play").innerText()) === "CANCEL PATCH", "a patch in progress");
    assert.ok(await page.getByLabel("Test arena").isDisabled(), "another environment cannot be chosen mid-patch");
    await event("patch:progress", { operationId: "op-other", phase: "downloading", path: "elsewhere.txt", done: 1e6, total: 2e6 });
    assert.notEqual(await statusText(), "Downloading 1.0 of 2.0 MB");
    await event("patch:progress", { operationId: "op-1", phase: "downloading", path: "spells_us.txt", done: 100e6, total: 400e6 });
    assert.equal(await statusText(), "Downloading 100 of 400 MB");
    assert.equal(await page.locator(".bar").getAttribute("aria-valuenow"), "20");
    await event("patch:done", { operationId: "op-1", verified: false, failed: [{ path: "spells_us.txt", message: "spells_us.txt could not be written" }] });
    await until(async () => (await statusText()) === "spells_us.txt could not be written", "the failure");
    assert.equal(await page.locator("#play").innerText(), "PATCH");
    assert.ok(await page.getByLabel("Test arena").isEnabled(), "and can once it ended");
  });

  test("a first start that cannot fetch the configuration offers a retry and the folder choice", async () => {
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    await context.addInitScript(nativeInitScript({
      ...answers,
      GetConfigStatus: { source: "default", message: "", err: "config: fetch failed: could not resolve host" },
      GetEnvironments: answers.GetEnvironments.map((e) => ({ ...e, configured: false })),
      GetLauncherState: { state: "unconfigured", verified: false, message: "Select your EverQuest client folder", detail: "" },
      GetUpdateState: NATIVE_ANSWERS.GetUpdateState,
      RefreshConfig: null,
    }));
    const first = await context.newPage();
    await first.goto(site.url);
    await until(async () => (await first.locator("#splash").count()) === 0, "the end of start-up");
    const status = first.locator("#status-line");
    await until(async () => (await status.locator(".status-text").innerText()) === "The server configuration could not be fetched. Check your connection and retry.", "the sentence");
    assert.equal(await status.getAttribute("title"), "config: fetch failed: could not resolve host");
    assert.equal(await first.locator("#play").innerText(), "SELECT CLIENT FOLDER");
    assert.ok(await first.locator("#play").isEnabled(), "the folder can be chosen anyway");
    await status.getByRole("button", { name: "Retry" }).click();
    await until(async () => (await first.evaluate(() => window.__calls.filter((c) => c.method === "RefreshConfig").length)) === 1, "the retry");
    await context.close();
  });

  test("a server status the launcher could not renew for minutes shows as stale", async () => {
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    const old = new Date(Date.now() - 10 * 60 * 1000).toISOString().replace(/\.\d+Z$/, "Z");
    await context.addInitScript(nativeInitScript({
      ...answers,
      GetServerStatus: { available: true, message: "", fetchedAt: old, status: { server: "Carvossa", status: "online", playersOnline: 42, pingMs: 23, uptime: "3d" } },
    }));
    const stale = await context.newPage();
    await stale.goto(site.url);
    await until(async () => (await stale.locator(".conn-chip").innerText()) === "ARENA ONLINE · STALE", "the stale chip");
    assert.match(await stale.locator(".conn-chip").getAttribute("title"), /no answer since /);
    await context.close();
  });

  test("a page opened mid-patch follows the running patch to its end", async () => {
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    await context.addInitScript(nativeInitScript({ ...answers, GetLauncherState: { state: "patching", verified: false, message: "", detail: "" } }));
    const late = await context.newPage();
    await late.goto(site.url);
    await until(async () => (await late.locator("#splash").count()) === 0, "the end of start-up");
    assert.equal(await late.locator("#play").innerText(), "CANCEL PATCH");
    const send = (name, data) => late.evaluate(([n, d]) => window.__heraldBridge.event(n, d), [name, data]);
    await send("patch:progress", { operationId: "op-9", phase: "downloading", path: "spells_us.txt", done: 300e6, total: 400e6 });
    assert.equal(await late.locator("#status-line .status-text").innerText(), "Downloading 300 of 400 MB");
    assert.equal(await late.locator(".bar").getAttribute("aria-valuenow"), "60");
    await send("patch:progress", { operationId: "op-other", phase: "downloading", path: "elsewhere.txt", done: 2e6, total: 2e6 });
    assert.equal(await late.locator(".bar").getAttribute("aria-valuenow"), "60", "one patch is followed");
    await send("patch:done", { operationId: "op-9", verified: false, failed: [{ path: "spells_us.txt", message: "spells_us.txt could not be written" }] });
    await until(async () => (await late.locator("#status-line .status-text").innerText()) === "spells_us.txt could not be written", "the end of the patch");
    assert.equal(await late.locator("#play").innerText(), "PATCH");
    await context.close();
  });

  test("a patch's progress reads as player words, with a bar that never drops between steps", async () => {
    await page.getByRole("tab", { name: "The Arena" }).click();
    await page.locator("#play").click();
    await until(async () => (await page.locator("#play").innerText()) === "CANCEL PATCH", "a patch in progress");
    const id = "op-1";
    const bar = async () => Number(await page.locator(".bar").getAttribute("aria-valuenow"));
    const seen = [];
    const steps = [
      ["downloading", "", 0, 759e6],
      ["downloading", "maps/zone66.txt", 200e6, 759e6],
      ["downloading", "maps/zone66.txt", 420e6, 759e6],
      ["downloading", "maps/zone66.txt", 759e6, 759e6],
      ["placing", "", 0, 301],
      ["placing", "maps/zone66.txt", 119, 301],
      ["verifying", "maps/zone66.txt", 0, 0],
      ["placing", "maps/zone66.txt", 120, 301],
      ["hashing", "spells_us.txt", 10, 3000],
    ];
    for (const [phase, path, done, total] of steps) {
      await event("patch:progress", { operationId: id, phase, path, done, total });
      seen.push({ text: await statusText(), bar: await bar() });
      // The speed shows after a second and a half of reports.
      await sleep(phase === "downloading" ? 1000 : 100);
    }
    const texts = seen.map((s) => s.text);
    assert.match(texts[2], /^Downloading 420 of 759 MB · \d+ MB\/s · about \d+ (s|min) left$/);
    assert.equal(texts[5], "Installing files 119 of 301");
    assert.equal(texts[6], "Installing files 119 of 301", "a file's check keeps the sentence");
    assert.equal(texts[7], "Installing files 120 of 301");
    assert.equal(texts[8], "Checking files 11 of 3000");
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i].bar >= seen[i - 1].bar, `the bar went back at step ${i}: ${JSON.stringify(seen)}`);
    assert.equal(await page.locator("#status-line").getAttribute("title"), "spells_us.txt", "the file at hand in the tooltip");
    await shot(page, "patch-progress");
    await event("patch:done", { operationId: id, verified: false, failed: [{ path: "x", message: "Patch cancelled." }] });
    await until(async () => (await page.locator("#play").innerText()) === "PATCH", "the end of the patch");
  });

  test("the countdown slider dragged from 5 to 30 saves once, with 30", async () => {
    await page.getByRole("tab", { name: "Armory" }).click();
    const slider = page.getByLabel("Countdown");
    await slider.focus();
    await page.keyboard.press("Home");
    await sleep(400);
    const before = (await calls("SavePreferences")).length;
    for (let i = 0; i < 25; i++) await page.keyboard.press("ArrowRight");
    await sleep(500);
    const saves = (await calls("SavePreferences")).slice(before);
    assert.equal(saves.length, 1);
    assert.equal(saves[0][3], 30);
  });

  test("client INI: clientini:updated discards a movement; a missing key keeps its loaded value", async () => {
    const apply = page.getByRole("button", { name: "Apply to eqclient.ini" });
    await page.getByLabel("Clip Plane", { exact: true }).focus();
    await page.keyboard.press("ArrowRight");
    assert.ok(await apply.isEnabled());
    await event("clientini:updated", null);
    await until(async () => await apply.isDisabled(), "Apply disabled again");
    await page.getByLabel("Max BG FPS").focus();
    await page.keyboard.press("ArrowLeft");
    await apply.click();
    await until(async () => (await calls("ApplyClientIniSettings")).length === 1, "the applied record");
    const [record] = (await calls("ApplyClientIniSettings"))[0];
    assert.equal(record.maxBGFPS, 19);
    assert.equal(record.clipPlane, 50);
    assert.equal(record.actorParticleDensity, 0);
  });

  test("a secondary button reads as one that works; a disabled one reads as disabled", async () => {
    await page.getByRole("tab", { name: "Armory" }).click();
    const secondary = await shownColours(page.getByRole("button", { name: "Open log folder" }));
    const disabled = await shownColours(page.getByRole("button", { name: "Apply to eqclient.ini" }));
    assert.ok(await page.getByRole("button", { name: "Apply to eqclient.ini" }).isDisabled());
    assert.ok(secondary.contrast >= 7, `secondary ${secondary.shown}: ${secondary.contrast.toFixed(2)}:1`);
    assert.ok(secondary.contrast >= 2 * disabled.contrast, `secondary ${secondary.contrast.toFixed(2)}:1, disabled ${disabled.contrast.toFixed(2)}:1`);
    await page.getByRole("button", { name: "Open log folder" }).scrollIntoViewIfNeeded();
    await shot(page, "armory-secondary-buttons");
  });

  test("a check that says up to date hides Update now", async () => {
    const updateNow = page.locator(".plate", { hasText: "Launcher update" }).getByRole("button", { name: "Update now" });
    assert.ok(await updateNow.isVisible(), "the start-up state offers 1.2.5");
    await page.getByRole("button", { name: "Check for updates" }).click();
    await until(async () => (await page.locator(".plate", { hasText: "Launcher update" }).locator(".result").innerText()) === "Launcher is up to date", "the check");
    assert.equal(await updateNow.isVisible(), false);
  });
});
