// The Arena: environment, patch and play, progress, the auto-play countdown
// and the links out.

import { call, on } from "../bridge";
import { Countdown } from "../logic/countdown";
import { formatDateOr, progressFigures, usableLink } from "../logic/format";
import { PatchProgress } from "../logic/patch_progress";
import { currentEnvironment, environmentName, errorText, S } from "../state";
import * as armory from "./armory";
import { h, pressOnce, reducedMotion, setSquare } from "./dom";
import { CONFIG_UNREACHABLE, onTipLine, openExternal, savePreferences, setCountdownChip, setStatus, toast, type Screen } from "./shell";

export const VERIFIED_MESSAGE = "Files verified. Login and zoning are only proven when you connect.";
const NEW_PATCH = "A new patch was published. Patching first.";
const NO_FOLDER = "no folder selected";

const STATE_CHIP: Record<string, [string, string]> = {
  verified: ["Verified", "ok"],
  patching: ["Patching", "busy"],
  "update-required": ["Update required", "error"],
  unsupported: ["Unsupported client", "error"],
  unconfigured: ["No client folder", "warn"],
};

const el = {} as {
  chipSquare: HTMLElement;
  chipText: HTMLElement;
  radios: Map<string, HTMLInputElement>;
  localOption: HTMLElement;
  bar: HTMLElement;
  fill: HTMLElement;
  play: HTMLButtonElement;
  tip: HTMLElement;
  website: HTMLButtonElement;
  discord: HTMLButtonElement;
  directx: HTMLButtonElement;
  header: HTMLElement;
  canvas: HTMLCanvasElement;
  titleLines: HTMLElement[];
};

let patchProgress = 0;
let progressView = new PatchProgress();
let patchOperation: string | null = null;
let awaitingPatch = false;
// The page found a patch it did not start running (it was opened or
// reloaded mid-patch): the first event of a patch names the one to follow.
let followRunningPatch = false;
let pendingAfterPatch: (() => Promise<unknown>) | null = null;
let autoPlaySuppressed = false;
let visible = false;
let patchUnsubscribe: (() => void)[] = [];

// ---- Countdown ---------------------------------------------------------

export const countdown = new Countdown({
  now: () => performance.now(),
  setTimer: (ms, fn) => setTimeout(fn, ms),
  clearTimer: (handle) => clearTimeout(handle as number),
  autoLaunch: () => autoLaunch(),
  onFired: () => {
    if (S.preferences.minimizeOnLaunch) void call("WindowMinimise").catch(() => undefined);
  },
  onChange: () => redrawCountdown(),
});

let redrawHandle: number | null = null;
let redrawIsInterval = false;

function stopRedraw(): void {
  if (redrawHandle === null) return;
  if (redrawIsInterval) clearInterval(redrawHandle);
  else cancelAnimationFrame(redrawHandle);
  redrawHandle = null;
}

function startRedraw(): void {
  stopRedraw();
  if (reducedMotion()) {
    redrawIsInterval = true;
    redrawHandle = window.setInterval(redrawCountdown, 1000);
  } else {
    redrawIsInterval = false;
    const frame = () => {
      redrawCountdown();
      if (countdown.phase === "running") redrawHandle = requestAnimationFrame(frame);
    };
    redrawHandle = requestAnimationFrame(frame);
  }
}

function redrawCountdown(): void {
  countdown.check();
  const chip: Record<string, string> = {
    running: `Auto-launching in ${countdown.secondsShown()}s...`,
    cancelled: "Auto-launch cancelled",
    fired: "Auto-launch complete",
    failed: "Auto-launch failed",
  };
  setCountdownChip(chip[countdown.phase] ?? "", countdown.phase === "running", () => cancelByUser());
  redrawPlay();
  if (countdown.phase !== "running") stopRedraw();
}

// Auto-play starts the game once, not a client per page load: no countdown
// while a client of this launcher runs.
function tryStartCountdown(): void {
  if (S.launcherState !== "verified" || !S.preferences.autoPlayEnabled || autoPlaySuppressed || countdown.phase !== "idle") return;
  if (S.runningClientsPresent) return;
  if (countdown.start(S.preferences.countdownSeconds)) startRedraw();
}

// The running clients were read again: a countdown that started before the
// page knew of a running client stops.
export function runningClientsChanged(): void {
  if (S.runningClientsPresent && countdown.phase === "running" && !countdown.launching) stopCountdown();
}

// Stops the countdown when the client is no longer verified.
function stopCountdown(): void {
  if (!countdown.cancel()) stopRedraw();
  redrawCountdown();
}

// A running countdown cancelled by the user (pointer, context menu, the chip,
// or auto-play turned off) does not start again in this interface.
export function cancelByUser(): void {
  if (countdown.phase !== "running") return;
  countdown.cancel();
  autoPlaySuppressed = true;
  stopRedraw();
  redrawCountdown();
}

export function startCancelTriggers(): void {
  window.addEventListener("pointerdown", () => cancelByUser(), true);
  window.addEventListener("contextmenu", () => cancelByUser(), true);
  el.play.addEventListener("pointerenter", () => cancelByUser());
}

// ---- Drawing -----------------------------------------------------------

function playLabel(): string {
  const st = S.launcherState;
  if (st === "verified" && countdown.phase === "running") return `ENTER ARENA (AUTO-LAUNCH IN ${countdown.secondsShown()}s)`;
  if (st === "unconfigured" || st === "unsupported") return "SELECT CLIENT FOLDER";
  if (st === "patching") return "CANCEL PATCH";
  if (st === "verified") return S.runningClientsPresent ? "LAUNCH BOX (+)" : "ENTER ARENA (PLAY)";
  if (st === "update-required") return "UPDATE REQUIRED";
  return "PATCH";
}

function progressValue(): number {
  if (S.launcherState === "patching") return patchProgress;
  if (S.launcherState === "verified" && countdown.phase === "running") {
    return reducedMotion() ? 1 - countdown.secondsShown() / Math.max(1, S.preferences.countdownSeconds) : countdown.progress();
  }
  return 0;
}

export function redrawPlay(): void {
  if (!el.play) return;
  const [label, tone] = STATE_CHIP[S.launcherState] ?? ["Not verified", "warn"];
  el.chipText.textContent = label;
  setSquare(el.chipSquare, tone);
  el.play.textContent = playLabel();
  el.play.classList.toggle("is-ready", S.launcherState === "verified");
  const env = currentEnvironment();
  // The client folder can be chosen before any configuration arrived.
  const choosesFolder = S.launcherState === "unconfigured" || S.launcherState === "unsupported";
  el.play.disabled = (!(env && env.configured) && !choosesFolder) || S.launcherState === "update-required";
  // A patch belongs to its environment: another one is chosen once it ended
  // or was cancelled.
  const patching = S.launcherState === "patching";
  for (const radio of el.radios.values()) {
    radio.disabled = patching;
    radio.title = patching ? "Cancel the patch to choose another environment" : "";
  }
  const fig = progressFigures(progressValue());
  el.fill.style.width = fig.width;
  el.bar.setAttribute("aria-valuenow", String(fig.value));
}

function verifiedSecondary(): string {
  const c = S.configStatus;
  if (c.source === "remote" || c.source === "local") return "";
  if (c.message.trim()) return c.message.trim();
  if (c.source === "cache") return c.cachedAt ? `Using cached server configuration from ${formatDateOr(c.cachedAt, c.cachedAt)}` : "Using cached server configuration";
  if (c.err.trim() && c.source === "default") return c.err.trim();
  return "Server configuration unavailable — check your connection";
}

export function showVerifiedMessage(withSecondary = true): void {
  if (S.launcherState !== "verified") return;
  const retry = S.configStatus.source !== "remote" && S.configStatus.source !== "local";
  setStatus(VERIFIED_MESSAGE, { retry, secondary: withSecondary ? verifiedSecondary() : undefined });
}

// Whether no server configuration could be read at all (no network on a
// first start, say), rather than the server publishing none for this
// environment.
function configurationUnreachable(): boolean {
  const c = S.configStatus;
  return c.source === "default" && c.err.trim() !== "";
}

function noConfiguration(): void {
  if (configurationUnreachable()) {
    setStatus(CONFIG_UNREACHABLE, { error: true, retry: true, detail: S.configStatus.err.trim() });
    return;
  }
  setStatus(`No server configuration published for ${environmentName(S.preferences.environment)}`, { error: true });
}

async function readLauncherState(): Promise<void> {
  try {
    const st = await call("GetLauncherState");
    S.launcherState = String(st?.state ?? "unverified");
    S.launcherMessage = String(st?.message ?? "");
    S.launcherDetail = String(st?.detail ?? "");
  } catch (err) {
    S.launcherState = "unverified";
    S.launcherMessage = errorText(err);
    S.launcherDetail = "";
  }
}

function showStateMessage(): void {
  setStatus(S.launcherMessage, { error: S.launcherState === "unsupported", detail: S.launcherDetail });
}

function showUpdateRequired(message: string, detail?: string): void {
  setStatus(message, { error: true, update: usableLink(S.links.download), detail });
}

export async function refreshLauncherState(): Promise<void> {
  const previous = S.launcherState;
  await readLauncherState();
  if (S.launcherState === "patching" && !patchOperation && !awaitingPatch && !followRunningPatch) {
    followRunningPatch = true;
    subscribePatchEvents();
  }
  if ((previous === "verified" && S.launcherState !== "verified") || (S.launcherState !== previous && S.launcherState !== "verified")) stopCountdown();
  if (S.launcherState === "update-required") {
    showUpdateRequired(S.launcherMessage, S.launcherDetail);
  } else if (S.launcherState === "verified") {
    showVerifiedMessage();
    tryStartCountdown();
  } else if (currentEnvironment()?.configured) {
    showStateMessage();
  } else {
    noConfiguration();
  }
  redrawPlay();
  armory.setVerified(S.launcherState === "verified");
  await Promise.all([armory.refreshTweakStatuses(), armory.refreshRunning()]);
  redrawPlay();
}

// ---- Play, patch and launch --------------------------------------------

async function onPlay(): Promise<void> {
  const st = S.launcherState;
  if (st === "update-required") return;
  if (st === "unconfigured" || st === "unsupported") {
    try {
      const info = await call("SelectClientFolder");
      await armory.redrawFolderRows();
      setStatus(`Client folder set to ${info?.root ?? ""}. Checking it against the server's release...`);
      await refreshLauncherState();
      await armory.reloadClientIni();
    } catch (err) {
      if (errorText(err) !== NO_FOLDER) setStatus(errorText(err), { error: true });
    }
    return;
  }
  if (!currentEnvironment()?.configured) {
    noConfiguration();
    return;
  }
  if (st === "verified") {
    countdown.cancel();
    stopRedraw();
    redrawCountdown();
    await launchFromPlay();
    return;
  }
  if (st === "patching") {
    pendingAfterPatch = null;
    try {
      if (await call("CancelPatch")) setStatus("Cancelling patch...");
      else await refreshLauncherState(); // it had ended already
    } catch (err) {
      setStatus(errorText(err), { error: true });
    }
    return;
  }
  await startPatch();
}

function subscribePatchEvents(): void {
  for (const off of patchUnsubscribe) off();
  patchUnsubscribe = [
    on("patch:started", (d) => {
      const id = d?.operationId ? String(d.operationId) : "";
      if (id && (patchOperation === id || (patchOperation === null && awaitingPatch))) patchOperation = id;
    }),
    on("patch:progress", (d) => {
      if (!ours(d)) return;
      const view = progressView.update(
        { phase: String(d.phase ?? ""), path: String(d.path ?? ""), done: Number(d.done), total: Number(d.total) },
        performance.now(),
      );
      // The file at hand stays within reach for the curious, in the tooltip.
      setStatus(view.text, { detail: d.path ? String(d.path) : undefined });
      patchProgress = view.fraction;
      S.launcherState = "patching";
      redrawPlay();
    }),
    on("patch:done", (d) => {
      if (ours(d)) void patchDone(d);
      // Whatever patch ended, what the player may do now may have changed.
      else if (!patchOperation && !awaitingPatch) void refreshLauncherState();
    }),
  ];
}

function ours(d: any): boolean {
  if (followRunningPatch && !patchOperation && d?.operationId) {
    patchOperation = String(d.operationId);
    followRunningPatch = false;
  }
  return !!d?.operationId && !!patchOperation && String(d.operationId) === patchOperation;
}

export async function startPatch(): Promise<void> {
  patchOperation = null;
  followRunningPatch = false;
  subscribePatchEvents();
  S.launcherState = "patching";
  patchProgress = 0;
  progressView = new PatchProgress();
  redrawPlay();
  awaitingPatch = true;
  try {
    const id = await call("Patch");
    if (!patchOperation && id) patchOperation = String(id);
  } catch (err) {
    patchOperation = null;
    pendingAfterPatch = null;
    const message = errorText(err);
    const lower = message.toLowerCase();
    if (lower.includes("launcher update required") || lower.includes("launcher version unknown")) {
      S.launcherState = "update-required";
      showUpdateRequired(message);
    } else {
      S.launcherState = "unverified";
      setStatus(message, { error: true });
    }
    redrawPlay();
  } finally {
    awaitingPatch = false;
  }
}

async function patchDone(d: any): Promise<void> {
  patchProgress = 0;
  progressView = new PatchProgress();
  redrawPlay();
  // The player's own versions of files the patch replaced, said once.
  if (typeof d?.notice === "string" && d.notice) toast("ok", "Your changes were kept", d.notice);
  await readLauncherState();
  redrawPlay();
  armory.setVerified(S.launcherState === "verified");
  void armory.refreshTweakStatuses();
  const pending = pendingAfterPatch;
  if (S.launcherState === "verified") {
    showVerifiedMessage(false);
    if (pending) {
      pendingAfterPatch = null;
      await pending().catch(() => undefined);
    } else {
      autoPlaySuppressed = false;
      tryStartCountdown();
    }
  } else if (d?.verified === false || S.launcherState === "unverified") {
    S.launcherState = "unverified";
    const failed = Array.isArray(d?.failed) && d.failed.length ? String(d.failed[0]?.message ?? "") : "";
    setStatus(failed || S.launcherMessage || "Patch failed", { error: true });
    stopRedraw();
    redrawPlay();
  } else {
    showStateMessage();
  }
  patchOperation = null;
  pendingAfterPatch = null;
}

async function launchToast(): Promise<void> {
  try {
    const clients: any[] = await call("RunningClients");
    if (!Array.isArray(clients) || clients.length === 0) return;
    const last = clients[clients.length - 1];
    const who = last.profileId ? String(last.label ?? "") : "EverQuest";
    const box = clients.length > 1 ? ` (box ${Number(last.boxIndex ?? 0) + 1})` : "";
    toast("ok", "Client launched", `${who} launched${box}.`);
  } catch {
    // no toast without the list
  }
}

// Runs a launch; a refusal for a newly published patch patches first and
// then runs the same launch again.
export async function launchWith(action: () => Promise<unknown>, again: () => Promise<unknown>): Promise<void> {
  try {
    await action();
    await armory.refreshRunning();
    redrawPlay();
    await launchToast();
  } catch (err) {
    const message = errorText(err);
    if (message.includes(NEW_PATCH)) {
      setStatus(message);
      pendingAfterPatch = again;
      await startPatch();
    } else {
      setStatus(`Launch blocked: ${message}`, { error: true });
    }
  }
}

async function launchFromPlay(): Promise<void> {
  await armory.refreshRunning();
  const profile = S.preferences.activeProfileId;
  const action = S.runningClientsPresent && profile ? () => call("LaunchBox", profile) : () => call("Launch");
  await launchWith(action, launchFromPlay);
}

export function launchBox(profileId: string): Promise<void> {
  const run = (): Promise<void> => launchWith(() => call("LaunchBox", profileId), run);
  return run();
}

async function autoLaunch(): Promise<boolean> {
  try {
    await call("Launch");
    await armory.refreshRunning();
    redrawPlay();
    return true;
  } catch (err) {
    const message = errorText(err);
    if (message.includes(NEW_PATCH)) {
      setStatus(message);
      pendingAfterPatch = autoLaunch;
      void startPatch();
    } else {
      setStatus(`Launch blocked: ${message}`, { error: true });
    }
    return false;
  }
}

// ---- Environment -------------------------------------------------------

export function selectEnvironmentRadio(): void {
  for (const [key, radio] of el.radios) radio.checked = key === S.preferences.environment;
  el.localOption.hidden = !S.devMode;
}

async function onEnvironment(key: string): Promise<void> {
  if (S.launcherState === "patching") {
    selectEnvironmentRadio();
    return;
  }
  S.preferences.environment = key;
  S.launcherState = "unverified";
  autoPlaySuppressed = false;
  patchOperation = null;
  pendingAfterPatch = null;
  stopRedraw();
  redrawPlay();
  await savePreferences();
  await armory.redrawFolderRows();
  await refreshLauncherState();
}

export function updateLinks(): void {
  el.website.disabled = !usableLink(S.links.website);
  el.discord.disabled = !usableLink(S.links.discord);
  el.directx.disabled = !usableLink(S.links.directX);
}

// ---- Animations --------------------------------------------------------

interface Mote { x: number; y: number; r: number; vx: number; vy: number; a: number; ember: boolean }
let motes: Mote[] = [];
let dustFrame: number | null = null;

function dustShouldRun(): boolean {
  return visible && document.hasFocus() && !document.hidden && !reducedMotion();
}

function seedMotes(w: number, hgt: number): void {
  const rand = (a: number, b: number) => a + Math.random() * (b - a);
  motes = Array.from({ length: 30 }, () => ({
    x: rand(0, w), y: rand(0, hgt), r: rand(0.4, 1.9), vx: rand(-0.06, 0.16), vy: rand(-0.21, -0.05), a: rand(0.05, 0.35), ember: Math.random() < 0.18,
  }));
}

function dustTick(): void {
  const c = el.canvas;
  const ctx = c.getContext("2d");
  const dpr = window.devicePixelRatio || 1;
  const w = c.clientWidth;
  const hgt = c.clientHeight;
  if (!ctx || w === 0) return;
  if (c.width !== Math.round(w * dpr) || c.height !== Math.round(hgt * dpr)) {
    c.width = Math.round(w * dpr);
    c.height = Math.round(hgt * dpr);
    if (!motes.length) seedMotes(w, hgt);
  }
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, hgt);
  for (const m of motes) {
    m.x += m.vx;
    m.y += m.vy;
    if (m.x < -2) m.x = w + 2;
    else if (m.x > w + 2) m.x = -2;
    if (m.y < -2) m.y = hgt + 2;
    else if (m.y > hgt + 2) m.y = -2;
    ctx.beginPath();
    ctx.arc(m.x, m.y, m.r, 0, Math.PI * 2);
    ctx.fillStyle = m.ember ? `rgba(201,164,104,${m.a})` : `rgba(232,226,214,${m.a * 0.55})`;
    ctx.fill();
  }
}

function updateDust(): void {
  if (dustShouldRun()) {
    if (dustFrame !== null) return;
    const loop = () => {
      dustTick();
      dustFrame = dustShouldRun() ? requestAnimationFrame(loop) : null;
    };
    dustFrame = requestAnimationFrame(loop);
  } else if (dustFrame !== null) {
    cancelAnimationFrame(dustFrame);
    dustFrame = null;
  }
}

function carveTitle(): void {
  let carved = false;
  try {
    carved = sessionStorage.getItem("herald:homeCarved") === "1";
  } catch {
    carved = false;
  }
  if (carved || reducedMotion()) return;
  el.titleLines.forEach((line, i) => {
    line.style.animationDelay = `${90 + i * 190}ms`;
    line.classList.add("carve");
  });
  try {
    sessionStorage.setItem("herald:homeCarved", "1");
  } catch {
    // nothing to remember it in
  }
}

// ---- Screen ------------------------------------------------------------

function plate(title: string, ...children: (Node | null)[]): HTMLElement {
  return h("section", { class: "plate" }, h("h2", { class: "plate-title", text: title }), ...children);
}

function roadButton(numeral: string, label: string, link: () => string): HTMLButtonElement {
  return h("button", { type: "button", class: "road", onclick: () => { const url = link(); if (url) void openExternal(url); } },
    h("span", { class: "road-num", text: numeral }), h("span", { class: "road-label", text: label }), h("span", { class: "road-arrow", "aria-hidden": "true", text: "↗" }));
}

export const arenaScreen: Screen = {
  route: "arena",
  build(panel) {
    el.canvas = h("canvas", { class: "dust", "aria-hidden": "true" });
    el.titleLines = [h("span", { class: "carved-line", text: "Carvossa" }), h("span", { class: "carved-line accent", text: "Ascend" })];
    el.header = h("header", { class: "arena-header" }, el.canvas,
      h("p", { class: "kicker", text: "Carvossa · RoF2 Client" }),
      h("h1", { class: "screen-heading carved", tabIndex: -1 }, ...el.titleLines));

    el.chipSquare = h("span", { class: "sq sq-warn" });
    el.chipText = h("span", { text: "No client folder" });
    el.radios = new Map();
    const group = h("div", { class: "radios", role: "radiogroup", "aria-labelledby": "env-label" });
    for (const [value, label] of [["live", "Live arena"], ["test", "Test arena"], ["local", "Local dev"]]) {
      const input = h("input", { type: "radio", name: "environment", value, id: `env-${value}`, onchange: () => void onEnvironment(value) });
      el.radios.set(value, input);
      const option = h("label", { class: "radio", for: `env-${value}` }, input, h("span", { text: label }));
      if (value === "local") {
        option.hidden = true;
        el.localOption = option;
      }
      group.append(option);
    }
    el.fill = h("div", { class: "bar-fill" });
    el.bar = h("div", { class: "bar", role: "progressbar", "aria-label": "Patch or auto-launch progress", "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": "0" }, el.fill);
    el.play = h("button", { type: "button", class: "play", id: "play", text: "PATCH", onclick: pressOnce(onPlay) });
    const launch = h("section", { class: "plate plate-launch" },
      h("div", { class: "plate-row" }, h("h2", { class: "plate-title", text: "Launch" }), h("span", { class: "state-chip" }, el.chipSquare, el.chipText)),
      h("p", { class: "field-label", id: "env-label", text: "Environment" }), group, el.bar, el.play);

    el.tip = h("p", { class: "tip-line", id: "tip-line" });
    onTipLine((text) => (el.tip.textContent = text));
    const dispatch = plate("Dispatch", h("div", { class: "callout" }, h("p", { class: "callout-label", text: "From the tribune" }), el.tip));

    el.website = roadButton("I", "Website / Codex", () => S.links.website);
    el.discord = roadButton("II", "Discord cohort", () => S.links.discord);
    el.directx = roadButton("III", "DirectX 9 runtime", () => S.links.directX);
    const roads = plate("Roads out", h("div", { class: "roads" }, el.website, el.discord, el.directx));

    panel.append(el.header, h("div", { class: "arena-grid" }, launch, h("div", { class: "arena-side" }, dispatch, roads)));
    updateLinks();
    redrawPlay();
    for (const ev of ["focus", "blur"]) window.addEventListener(ev, updateDust);
    document.addEventListener("visibilitychange", updateDust);
    on("clients:updated", () => void armory.refreshRunning().then(redrawPlay));
  },
  setVisible(v) {
    const was = visible;
    visible = v;
    if (v && !was) carveTitle();
    if (v) redrawPlay();
    updateDust();
  },
};

export function subscribeArenaPatchEvents(): void {
  subscribePatchEvents();
}

export function stopArena(): void {
  stopRedraw();
  if (dustFrame !== null) cancelAnimationFrame(dustFrame);
  dustFrame = null;
  for (const off of patchUnsubscribe) off();
}
