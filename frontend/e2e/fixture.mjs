// Loopback fixtures for the interface's end-to-end run: a configuration and
// release server, a copy of the launcher in developer mode with a synthetic
// client folder, and the launcher started with --serve.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const launcherPath = resolve(process.env.HERALD_LAUNCHER ?? join(here, "../../build/release/src/TheGildedHerald"));

// A 32-bit PE image like eqgame.exe: DOS header, PE signature at 0x80, file
// header and optional header, no sections.
export function buildPE() {
  const sig = 0x80;
  const optSize = 224;
  const image = Buffer.alloc(sig + 4 + 20 + optSize);
  image.write("MZ", 0, "latin1");
  image.writeUInt32LE(sig, 60);
  image.write("This program cannot be run in DOS mode.", 64, "latin1");
  image.write("PE\0\0", sig, "latin1");
  image.writeUInt16LE(0x014c, sig + 4);
  image.writeUInt32LE(0x5e0be100, sig + 8);
  image.writeUInt16LE(optSize, sig + 20);
  image.writeUInt16LE(0x0102, sig + 22);
  const opt = sig + 24;
  image.writeUInt16LE(0x010b, opt);
  image.writeUInt32LE(0x1000, opt + 16);
  image.writeUInt32LE(0x1000, opt + 32);
  image.writeUInt32LE(0x200, opt + 36);
  image.writeUInt16LE(2, opt + 68);
  image.writeUInt32LE(16, opt + 92);
  return Buffer.concat([image, Buffer.from("synthetic image body")]);
}

// A loopback HTTP server answering fixed routes.
export class FixtureServer {
  routes = new Map();
  hits = new Map();
  lastHit = new Map();
  lastHeaders = new Map();

  async start() {
    this.server = createServer((req, res) => {
      const path = new URL(req.url, "http://x").pathname;
      this.hits.set(path, (this.hits.get(path) ?? 0) + 1);
      this.lastHit.set(path, Date.now());
      this.lastHeaders.set(path, req.headers);
      const r = this.routes.get(path);
      if (!r) {
        res.writeHead(404).end("not found");
        return;
      }
      res.writeHead(r.status ?? 200, { "Content-Type": r.type ?? "application/octet-stream", "Content-Length": Buffer.byteLength(r.body) });
      res.end(r.body);
    });
    await new Promise((ok) => this.server.listen(0, "127.0.0.1", ok));
    this.port = this.server.address().port;
    return this;
  }

  url(path) {
    return `http://127.0.0.1:${this.port}${path}`;
  }

  route(path, body, type = "application/json") {
    this.routes.set(path, { body: typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body), type });
  }

  close() {
    this.server?.closeAllConnections?.();
    return new Promise((ok) => this.server.close(ok));
  }
}

const MANDATORY = ["dinput8.dll", "spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"];

// Publishes a release (the five mandatory files, contents tagged) at
// <prefix>manifest.json with payloads under <prefix>files/.
export function serveRelease(server, prefix, tag) {
  const base = server.url(`${prefix}files/`);
  const files = MANDATORY.map((name) => {
    const content = `${name} ${tag}\n`;
    server.route(`${prefix}files/${name}`, content, "text/plain");
    return {
      path: name,
      class: "required",
      sha256: createHash("sha256").update(content).digest("hex"),
      size: Buffer.byteLength(content),
      dest: name === "dinput8.dll" ? ["."] : [".", "Resources"],
    };
  });
  server.route(`${prefix}manifest.json`, {
    schemaVersion: 1,
    environment: "local",
    generatedAt: "2026-12-01T12:00:00Z",
    source: { repo: "https://example.invalid/carvossa/client.git", commit: "a".repeat(40) },
    baseUrl: base,
    files,
    protected: [],
  });
  return server.url(`${prefix}manifest.json`);
}

// A copy of the launcher in its own folder (developer mode), a client
// folder and a settings folder, started with --serve.
export class LauncherRig {
  constructor({ settings = {}, rawSettings = null, devMode = true } = {}) {
    this.dir = mkdtempSync(join(tmpdir(), "herald-ui-"));
    this.exeDir = join(this.dir, "exe");
    this.client = join(this.dir, "client");
    this.settingsDir = join(this.dir, "settings");
    for (const d of [this.exeDir, join(this.client, "Resources"), this.settingsDir, join(this.dir, "bin")]) mkdirSync(d, { recursive: true });
    this.program = join(this.exeDir, basename(launcherPath));
    try {
      copyFileSync(launcherPath, this.program);
    } catch (err) {
      rmSync(this.dir, { recursive: true, force: true });
      throw new Error(`no launcher at ${launcherPath} (build it, or set HERALD_LAUNCHER): ${err.message}`);
    }
    chmodSync(this.program, 0o755);
    if (devMode) writeFileSync(join(this.exeDir, "local.json"), "{}");
    writeFileSync(join(this.client, "eqgame.exe"), buildPE());
    const body = rawSettings ?? JSON.stringify({ environment: "local", clientRoots: { local: this.client }, ...settings });
    writeFileSync(join(this.settingsDir, "settings.json"), body);
    // Stands in for Wine: records nothing, and runs as a process named eqgame.exe.
    this.wine = join(this.dir, "bin", "wine");
    writeFileSync(this.wine, "#!/bin/bash\nexec -a eqgame.exe sleep 120\n");
    chmodSync(this.wine, 0o755);
  }

  async start(configURL, env = {}, args = []) {
    this.child = spawn(this.program, ["--serve", ...args], {
      env: {
        PATH: process.env.PATH,
        HOME: this.dir,
        HERALD_SETTINGS_DIR: this.settingsDir,
        XDG_CONFIG_HOME: join(this.settingsDir, "xdg"),
        HERALD_CONFIG_URL: configURL,
        HERALD_LATEST_URL: "",
        WINE: this.wine,
        DBUS_SESSION_BUS_ADDRESS: "",
        ...env,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.stderr = "";
    this.child.stderr.on("data", (d) => (this.stderr += d));
    const lines = createInterface({ input: this.child.stdout });
    const first = await new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`launcher did not start: ${this.stderr}`)), 20000);
      lines.once("line", (line) => {
        clearTimeout(timer);
        ok(line);
      });
    });
    const m = /^listening on (http:\/\/127\.0\.0\.1:(\d+)\/)\?token=([0-9a-f]+)$/.exec(first);
    if (!m) throw new Error(`unexpected first line: ${first}`);
    this.origin = m[1];
    this.token = m[3];
    this.pageURL = `${m[1]}?token=${m[3]}`;
    return this;
  }

  async call(method, ...args) {
    const res = await fetch(`${this.origin}api/call`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${this.token}` },
      body: JSON.stringify({ method, args }),
    });
    return res.json();
  }

  // Ends every client the launcher tracks.
  async endClients() {
    const { result = [] } = await this.call("RunningClients");
    for (const c of result) {
      try {
        process.kill(c.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    for (let i = 0; i < 100; i++) {
      const { result: left = [] } = await this.call("RunningClients");
      if (!left.some((c) => c.alive)) return;
      await new Promise((ok) => setTimeout(ok, 50));
    }
  }

  read(path) {
    return readFileSync(join(this.dir, path), "utf8");
  }

  write(path, text) {
    mkdirSync(dirname(join(this.dir, path)), { recursive: true });
    writeFileSync(join(this.dir, path), text);
  }

  // Ends the launcher and keeps its folders, for a start over them.
  async halt() {
    if (this.child && this.child.exitCode === null) {
      await this.endClients().catch(() => undefined);
      this.child.kill("SIGTERM");
      await new Promise((ok) => {
        const t = setTimeout(() => {
          this.child.kill("SIGKILL");
          ok();
        }, 5000);
        this.child.once("exit", () => {
          clearTimeout(t);
          ok();
        });
      });
    }
  }

  async stop() {
    await this.halt();
    rmSync(this.dir, { recursive: true, force: true });
  }
}
