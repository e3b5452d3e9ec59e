// A stand-in for the native window: serves the built page from a loopback
// server and installs window.webkit.messageHandlers.herald before the page
// runs. Calls are answered from a table (unknown methods fail) and recorded
// in window.__calls; tests send events with window.__heraldBridge.event.
import { readFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };

export async function serveBuild(root) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = join(root, path === "/" ? "index.html" : path);
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

export const NATIVE_ANSWERS = {
  GetShellInfo: { kind: "window", windowControls: true },
  GetSettings: { theme: "carvossa", autoPlayEnabled: false, countdownSeconds: 15, environment: "live", minimizeOnLaunch: false },
  IsDevMode: false,
  GetVersion: "v1.2.4",
  GetConfigStatus: { source: "remote", message: "", err: "" },
  GetConfig: { links: { website: "https://www.carvossa.example/", discord: "" }, launcherDownloadUrl: "https://www.carvossa.example/download", tips: ["Patch before play."] },
  GetEnvironments: [
    { key: "live", name: "Carvossa Live", configured: true },
    { key: "test", name: "Carvossa Test", configured: false },
    { key: "local", name: "Carvossa Local", configured: true },
  ],
  GetLauncherState: { state: "unconfigured", verified: false, message: "Select your EverQuest client folder", detail: "" },
  GetUpdateState: { available: false, latest: { version: "" }, current: "v1.2.4", message: "launcher is up to date" },
  GetServerStatus: { available: false, message: "Unavailable", fetchedAt: "" },
  GetActiveProfile: [{ id: "", label: "" }, false],
  ListProfiles: [],
  RunningClients: [],
  GetClientFolders: { live: "", test: "", local: "" },
  GetClientIniSettings: { available: false, reason: "Select a client folder first", missing: [] },
  GetLAAStatus: false,
  GetDX9Status: false,
  GetChangelog: { markdown: "", source: "none", fetchedAt: "", message: "Changelog unavailable" },
  GetLeaderboard: { available: false, message: "Unavailable", fetchedAt: "" },
  SavePreferences: null,
  WindowMinimise: null,
  WindowToggleMaximise: null,
  WindowClose: null,
  WindowStartDrag: null,
  EnableLAA: null,
};

// The init script: runs in the page before its own script. Every answer
// comes delayMs after its call (a slow start-up).
export function nativeInitScript(answers, { delayMs = 0 } = {}) {
  return `(() => {
    const answers = ${JSON.stringify(answers)};
    window.__calls = [];
    window.webkit = { messageHandlers: { herald: { postMessage(text) {
      const { id, method, args } = JSON.parse(text);
      window.__calls.push({ method, args });
      setTimeout(() => window.__heraldBridge.answer(id, method in answers ? { result: answers[method] } : { error: method + " is not bound" }), ${Number(delayMs)});
    } } } };
    // When the splash's delayed fade-in started, if ever, and when it went.
    window.__splashSeen = false;
    document.addEventListener("animationstart", (e) => {
      if (e.target.id !== "splash" || window.__splashSeen) return;
      window.__splashSeen = true;
      window.__splashSeenAt = performance.now();
    }, true);
    document.addEventListener("DOMContentLoaded", () => {
      new MutationObserver((_, observer) => {
        if (document.getElementById("splash")) return;
        window.__splashGoneAt = performance.now();
        observer.disconnect();
      }).observe(document.body, { childList: true });
    });
  })();`;
}
