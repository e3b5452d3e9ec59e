// Start-up: settings, the frame and the screens, the configuration-driven
// state, version, update state, server status, the first screen, and the
// splash removed at the end whatever happened.

import { call, closeEvents, dropToken, on, shellInfo, type ShellInfo } from "./bridge";
import { DEFAULT_DIRECTX, DEFAULT_WEBSITE, errorText, readPreferences, S } from "./state";
import * as arena from "./ui/arena";
import * as armory from "./ui/armory";
import { chroniclesScreen, loadChangelog } from "./ui/chronicles";
import { h } from "./ui/dom";
import { watchConnection } from "./ui/offline";
import * as shell from "./ui/shell";
import { loadLeaderboard, triumphScreen } from "./ui/triumph";

let tipTimer: number | null = null;

function setSplash(text: string): void {
  const t = document.getElementById("splash-text");
  if (t) t.textContent = text;
}

function removeSplash(): void {
  document.getElementById("splash")?.remove();
}

// Where settings.json lives on the system the launcher runs on (the page
// may be shown elsewhere, so the launcher says which system that is).
const SETTINGS_FOLDER: Record<string, string> = {
  windows: "%APPDATA%\\TheGildedHerald",
  linux: "~/.config/TheGildedHerald",
};

function settingsHint(system: string): string {
  const folder = SETTINGS_FOLDER[system];
  return folder
    ? `Check settings.json in ${folder}, or delete it to reset.`
    : "Check settings.json in the launcher's settings folder, or delete it to reset.";
}

function errorScreen(message: string, system: string): void {
  const app = document.getElementById("app")!;
  app.className = "startup-error";
  app.replaceChildren(h("div", { class: "error-box", role: "alert" },
    h("h1", { text: "The Gilded Herald could not start" }),
    h("p", { class: "error-message", text: message }),
    message.startsWith("settings:") ? h("p", { class: "error-hint", text: settingsHint(system) }) : null));
}

async function reloadConfig(): Promise<void> {
  // The four reads are independent: ask together, apply in order.
  const [status, config, envs, settings] = await Promise.allSettled([call("GetConfigStatus"), call("GetConfig"), call("GetEnvironments"), call("GetSettings")]);
  if (status.status === "fulfilled") {
    const st = status.value;
    S.configStatus = { source: String(st?.source ?? ""), message: String(st?.message ?? ""), err: String(st?.err ?? ""), cachedAt: String(st?.cachedAt ?? "") };
  }
  if (config.status === "fulfilled") {
    const cfg = config.value;
    const links = cfg?.links ?? {};
    S.links.directX = links.directXInstallerUrl || DEFAULT_DIRECTX;
    S.links.download = String(cfg?.launcherDownloadUrl ?? "");
    S.links.website = links.website || DEFAULT_WEBSITE;
    S.links.discord = String(links.discord ?? "");
    if (Array.isArray(cfg?.tips)) shell.tips.tips = cfg.tips.map(String);
  }
  arena.updateLinks();
  armory.enableDirectXButton();
  shell.redrawTipLine();
  if (envs.status === "fulfilled") {
    const list = Array.isArray(envs.value) ? envs.value : [];
    S.environments = list.map((e: any) => ({ key: String(e.key), name: String(e.name ?? ""), configured: !!e.configured }));
  }
  if (settings.status === "fulfilled") S.preferences = readPreferences(settings.value, true);
  await armory.redrawFolderRows();
  armory.redrawSettings();
  arena.selectEnvironmentRadio();
  await arena.refreshLauncherState();
  arena.showVerifiedMessage();
}

// The start-up load of the configuration covers every change made before it:
// the event stream's first config:updated repeats the latest one sent, so a
// change heard while starting is loaded afterwards only if it differs.
let starting = true;
let heardWhileStarting: any;

function onConfigUpdated(status: any): void {
  if (starting) {
    heardWhileStarting = status;
    return;
  }
  void reloadConfig().catch((err) => shell.setStatus(errorText(err), { error: true }));
}

function sameConfigStatus(a: any): boolean {
  const b = S.configStatus;
  return String(a?.source ?? "") === b.source && String(a?.message ?? "") === b.message && String(a?.err ?? "") === b.err && String(a?.cachedAt ?? "") === b.cachedAt;
}

const shellInfoAnswer: Promise<ShellInfo> = shellInfo();

// Set once the settings were read: a failure before that is one the frame
// cannot work around, and the error screen replaces it.
let settingsRead = false;

async function start(): Promise<void> {
  dropToken();
  // The frame is drawn before the launcher's first answers, so the first
  // paint shows it; the answers fill it in.
  shell.buildFrame([arena.arenaScreen, chroniclesScreen, triumphScreen, armory.armoryScreen]);
  const [info, settings, devMode] = await Promise.all([shellInfoAnswer, call("GetSettings"), call("IsDevMode")]);
  settingsRead = true;
  S.preferences = readPreferences(settings);
  S.devMode = !!devMode;
  setSplash("Connecting…");

  shell.showWindowControls(info);
  shell.subscribeFrameEvents(onConfigUpdated, () => void loadLeaderboard());
  on("profiles:updated", () => void shell.rereadActiveProfile().then(shell.refreshAccountChip));

  await reloadConfig();

  void call("GetVersion").then((v) => {
    S.version = String(v ?? "");
    armory.setVersion(S.version);
    shell.setBuildVersion(S.version);
  }, () => undefined);

  try {
    const update = await call("GetUpdateState");
    if (update?.available) {
      armory.showUpdateState(update);
      shell.showUpdateAnnouncement();
    }
  } catch {
    // an unknown update state shows nothing
  }

  await Promise.all([shell.refreshServerStatus(), shell.refreshAccountChip(), armory.reloadClientIni()]);
  await shell.rereadActiveProfile();
  arena.selectEnvironmentRadio();

  arena.subscribeArenaPatchEvents();
  void loadChangelog();
  void loadLeaderboard();

  shell.openRoute(shell.initialRoute());
  arena.startCancelTriggers();
  window.addEventListener("hashchange", () => shell.openRoute(location.hash));
  shell.redrawTipLine();
  tipTimer = window.setInterval(() => {
    shell.tips.advance();
    shell.redrawTipLine();
  }, 12000);

  starting = false;
  if (heardWhileStarting !== undefined && !sameConfigStatus(heardWhileStarting)) await reloadConfig();
}

window.addEventListener("pagehide", () => {
  arena.stopArena();
  if (tipTimer !== null) clearInterval(tipTimer);
  closeEvents();
});

watchConnection();
start()
  .catch(async (err) => {
    const message = errorText(err);
    if (settingsRead) shell.setStatus(`Startup failed: ${message}`, { error: true });
    else errorScreen(message, (await shellInfoAnswer).system);
  })
  .finally(() => {
    starting = false; // also after a failed start: later changes still load
    removeSplash();
  });
