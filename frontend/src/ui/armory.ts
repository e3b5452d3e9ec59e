// The Armory: the Barracks (profiles, stagger, running clients), launcher
// settings, client INI values, launcher update, the memory patch, the
// DirectX 9 check and the client folder of each environment.

import { call, on } from "../bridge";
import { formatRunningTime, pathHeadAndTail, DASH } from "../logic/format";
import { lengthRefusal, PROFILE_FIELDS, refusalField, storeProblem, type ProfileField } from "../logic/profiles";
import { environmentName, errorText, S } from "../state";
import * as arena from "./arena";
import { h, pressOnce, showResult } from "./dom";
import {
  confirmDialog, installUpdate, onUpdateButtons, refreshAccountChip, savePreferences, setStatus, showUpdateAnnouncement, toast, type Screen,
} from "./shell";

interface ProfileView { id: string; label: string; account: string; serverSelect: string; hasPassword: boolean }

const INI_SLIDERS = [
  { label: "Max FPS", field: "maxFPS", key: "MaxFPS", min: 30, max: 240, step: 10 },
  { label: "Max BG FPS", field: "maxBGFPS", key: "MaxBGFPS", min: 1, max: 60, step: 1 },
  { label: "Clip Plane", field: "clipPlane", key: "ClipPlane", min: 1, max: 100, step: 1 },
  { label: "Actor Clip Plane", field: "actorClipPlane", key: "ActorClipPlane", min: 1, max: 100, step: 1 },
  { label: "Spell Particle Density", field: "spellParticleDensity", key: "SpellParticleDensity", min: 0, max: 1, step: 0.05 },
  { label: "Environment Particle Density", field: "environmentParticleDensity", key: "EnvironmentParticleDensity", min: 0, max: 1, step: 0.05 },
  { label: "Actor Particle Density", field: "actorParticleDensity", key: "ActorParticleDensity", min: 0, max: 1, step: 0.05 },
] as const;

const el = {} as {
  corrupt: HTMLElement;
  unavailable: HTMLElement;
  unavailableText: HTMLElement;
  retry: HTMLButtonElement;
  profiles: HTMLElement;
  formTitle: HTMLElement;
  label: HTMLInputElement;
  account: HTMLInputElement;
  serverSelect: HTMLInputElement;
  password: HTMLInputElement;
  fieldErrors: Map<ProfileField, HTMLElement>;
  formError: HTMLElement;
  storeNote: HTMLElement;
  save: HTMLButtonElement;
  showPassword: HTMLButtonElement;
  editNote: HTMLElement;
  cancelEdit: HTMLButtonElement;
  stagger: HTMLInputElement;
  offset: HTMLInputElement;
  offsetValue: HTMLElement;
  transfers: HTMLInputElement;
  transfersValue: HTMLElement;
  limit: HTMLInputElement;
  limitValue: HTMLElement;
  running: HTMLElement;
  autoPlay: HTMLInputElement;
  countdown: HTMLInputElement;
  countdownValue: HTMLElement;
  minimise: HTMLInputElement;
  iniGroup: HTMLFieldSetElement;
  iniReason: HTMLElement;
  iniSliders: Map<string, { input: HTMLInputElement; value: HTMLElement }>;
  iniApply: HTMLButtonElement;
  iniResult: HTMLElement;
  version: HTMLElement;
  check: HTMLButtonElement;
  updateNow: HTMLButtonElement;
  updateResult: HTMLElement;
  laaStatus: HTMLElement;
  laaResult: HTMLElement;
  dxStatus: HTMLElement;
  dxOpen: HTMLButtonElement;
  folders: HTMLElement;
};

let profiles: ProfileView[] = [];
// Why the profile store cannot be used, if it cannot: "corrupt" offers a
// reset, "unavailable" a retry; either way nothing can be saved meanwhile.
let storeState: "ok" | "corrupt" | "unavailable" = "ok";
let submitting = false;
let editing: string | null = null;
let confirmingDelete: string | null = null;
let runningCount = 0;
let verified = false;
let iniRecord: Record<string, any> | null = null;
const iniMoved = new Set<string>();
let pollTimer: number | null = null;

// ---- Barracks ----------------------------------------------------------

export function setVerified(v: boolean): void {
  verified = v;
  drawProfiles();
}

function drawProfiles(): void {
  if (!el.profiles) return;
  el.profiles.replaceChildren();
  if (storeState !== "ok") return; // the callout above says why there is no list
  if (profiles.length === 0) {
    el.profiles.append(h("p", { class: "empty", text: "No profiles yet." }));
    return;
  }
  const list = h("ul", { class: "profile-list" });
  for (const p of profiles) {
    const active = p.id === S.preferences.activeProfileId;
    const meta = `${p.account}${p.serverSelect ? ` · ${p.serverSelect}` : ""}${p.hasPassword ? " · password saved" : ""}`;
    const actions = confirmingDelete === p.id
      ? h("div", { class: "row-actions confirm-inline" }, h("span", { class: "confirm-text", text: "Delete this profile?" }),
          h("button", { type: "button", class: "btn btn-small btn-danger", text: "Confirm delete", onclick: pressOnce(() => deleteProfile(p.id)) }),
          h("button", { type: "button", class: "btn btn-small btn-ghost", text: "Cancel", onclick: () => { confirmingDelete = null; drawProfiles(); } }))
      : h("div", { class: "row-actions" },
          h("button", { type: "button", class: "btn btn-small", text: "Set active", disabled: active, onclick: pressOnce(() => setActive(p.id)) }),
          h("button", { type: "button", class: "btn btn-small", text: "Edit", onclick: () => editProfile(p) }),
          h("button", { type: "button", class: "btn btn-small btn-ghost", text: "Delete", onclick: () => { confirmingDelete = p.id; drawProfiles(); } }),
          h("button", { type: "button", class: "btn btn-small", text: "Launch box", disabled: !(verified && runningCount > 0), onclick: pressOnce(() => arena.launchBox(p.id).then(refreshBarracks)) }));
    list.append(h("li", { class: `profile${active ? " is-active" : ""}` },
      h("div", { class: "profile-head" }, h("span", { class: "profile-label", text: p.label }), active ? h("span", { class: "badge", text: "Active" }) : null),
      h("p", { class: "profile-meta", text: meta }), actions));
  }
  el.profiles.append(list);
}

export async function refreshRunning(): Promise<void> {
  let clients: any[] = [];
  try {
    const answer = await call("RunningClients");
    clients = Array.isArray(answer) ? answer : [];
  } catch {
    clients = [];
  }
  runningCount = clients.length;
  S.runningClientsPresent = clients.length > 0;
  arena.runningClientsChanged();
  if (el.running) {
    el.running.replaceChildren();
    if (clients.length === 0) {
      el.running.append(h("p", { class: "empty", text: "No running clients." }));
    } else {
      const now = Date.now();
      el.running.append(h("ul", { class: "running-list" }, ...clients.map((c) =>
        h("li", { class: "running" }, h("span", { class: `sq sq-${c.alive ? "ok" : "neutral"}` }),
          h("span", { text: [String(c.label ?? ""), `PID ${c.pid}`, `box ${Number(c.boxIndex ?? 0) + 1}`, formatRunningTime(c.startedAt, now), c.alive ? "Alive" : "Dead"].join(" · ") })))));
    }
  }
  drawProfiles();
}

function showStoreState(): void {
  el.corrupt.hidden = storeState !== "corrupt";
  el.unavailable.hidden = storeState !== "unavailable";
  el.save.disabled = submitting || storeState !== "ok";
  el.storeNote.hidden = storeState === "ok";
  el.storeNote.textContent = storeState === "corrupt"
    ? "Profiles cannot be saved until the store is reset."
    : "Profiles cannot be saved until the store can be read. Try again above.";
}

export async function refreshBarracks(): Promise<void> {
  const before = storeState;
  try {
    const list = await call("ListProfiles");
    profiles = Array.isArray(list) ? list : [];
    storeState = "ok";
  } catch (err) {
    const text = errorText(err);
    profiles = [];
    storeState = storeProblem(text);
    el.unavailableText.textContent = text;
  }
  // A store that became usable or unusable makes the last refusal under
  // the form stale: the callout (or its absence) now says what holds.
  if (storeState !== before) {
    el.formError.textContent = "";
    el.formError.hidden = true;
  }
  showStoreState();
  try {
    const answer = await call("GetActiveProfile");
    const [view, found] = Array.isArray(answer) ? answer : [answer, !!answer];
    S.preferences.activeProfileId = found && view?.id ? String(view.id) : "";
  } catch {
    // keep the known active profile
  }
  drawProfiles();
  await refreshRunning();
}

async function setActive(id: string): Promise<void> {
  try {
    await call("SetActiveProfile", id);
    S.preferences.activeProfileId = id;
  } catch {
    // the list below shows what holds
  }
  await refreshAccountChip();
  await refreshBarracks();
}

async function deleteProfile(id: string): Promise<void> {
  confirmingDelete = null;
  try {
    await call("DeleteProfile", id);
    if (editing === id) resetForm();
  } catch {
    // the list below shows what holds
  }
  await refreshBarracks();
}

function editProfile(p: ProfileView): void {
  clearFormErrors();
  editing = p.id;
  el.formTitle.textContent = "Edit profile";
  el.label.value = p.label;
  el.account.value = p.account;
  el.serverSelect.value = p.serverSelect ?? "";
  el.password.value = "";
  el.editNote.hidden = false;
  el.cancelEdit.hidden = false;
  el.label.focus();
}

// ---- Profile form errors: a refusal about one field shows under it, any
// other refusal under the form; editing a field or saving clears them.

function fieldInput(f: ProfileField): HTMLInputElement {
  return { label: el.label, account: el.account, serverSelect: el.serverSelect, password: el.password }[f];
}

function clearFieldError(f: ProfileField): void {
  const input = fieldInput(f);
  input.removeAttribute("aria-invalid");
  input.removeAttribute("aria-describedby");
  const message = el.fieldErrors.get(f)!;
  message.textContent = "";
  message.hidden = true;
}

function clearFormErrors(): void {
  for (const f of PROFILE_FIELDS) clearFieldError(f);
  el.formError.textContent = "";
  el.formError.hidden = true;
}

function showRefusal(text: string): void {
  clearFormErrors();
  const f = refusalField(text);
  if (!f) {
    el.formError.textContent = text;
    el.formError.hidden = false;
    return;
  }
  const input = fieldInput(f);
  const message = el.fieldErrors.get(f)!;
  message.textContent = text;
  message.hidden = false;
  input.setAttribute("aria-invalid", "true");
  input.setAttribute("aria-describedby", message.id);
  input.focus();
}

function resetForm(): void {
  clearFormErrors();
  editing = null;
  el.formTitle.textContent = "Add profile";
  for (const input of [el.label, el.account, el.serverSelect, el.password]) input.value = "";
  el.password.type = "password";
  el.showPassword.textContent = "Show";
  el.editNote.hidden = true;
  el.cancelEdit.hidden = true;
}

async function submitProfile(e: Event): Promise<void> {
  e.preventDefault();
  if (submitting || storeState !== "ok") return;
  const label = el.label.value.trim();
  const account = el.account.value.trim();
  const server = el.serverSelect.value.trim();
  const early = lengthRefusal({ label, account });
  if (early) {
    showRefusal(early);
    return;
  }
  submitting = true;
  el.save.disabled = true;
  try {
    if (editing) await call("UpdateProfile", editing, label, account, el.password.value, server, false);
    else await call("AddProfile", label, account, el.password.value, server);
  } catch (err) {
    // A failed submit leaves the form filled and says why.
    const text = errorText(err);
    showRefusal(text);
    if (!refusalField(text)) await refreshBarracks(); // the store may have become unusable
    return;
  } finally {
    submitting = false;
    el.save.disabled = storeState !== "ok";
  }
  resetForm();
  await refreshBarracks();
}

async function resetProfiles(): Promise<void> {
  const yes = await confirmDialog({
    title: "Reset all profiles",
    text: "The profile store is corrupt. Resetting deletes every saved account profile and password. This cannot be undone.",
    confirm: "Reset profiles",
    destructive: true,
  });
  if (yes) {
    try {
      await call("ResetProfileStore");
      S.preferences.activeProfileId = "";
    } catch (err) {
      toast("error", "Profiles", errorText(err));
    }
    await refreshAccountChip();
  }
  resetForm();
  await refreshBarracks();
}

function onStagger(): void {
  S.preferences.boxStagger = el.stagger.checked;
  S.preferences.boxStaggerOffsetPx = Number(el.offset.value);
  el.offsetValue.textContent = `${el.offset.value}px`;
  void savePreferences();
}

// ---- Launcher settings -------------------------------------------------

let countdownTimer: number | null = null;
let saving = false;
let saveAgain = false;

async function queuedSave(): Promise<void> {
  if (saving) {
    saveAgain = true;
    return;
  }
  saving = true;
  do {
    saveAgain = false;
    await savePreferences();
  } while (saveAgain);
  saving = false;
}

function onCountdownInput(): void {
  S.preferences.countdownSeconds = Number(el.countdown.value);
  el.countdownValue.textContent = `${el.countdown.value}s`;
  if (countdownTimer !== null) clearTimeout(countdownTimer);
  countdownTimer = window.setTimeout(() => {
    countdownTimer = null;
    void queuedSave();
  }, 150);
}

// The download preferences: transfers at once and a bandwidth limit in MB/s
// on a slider whose zero is "Off".
function limitText(mbps: number): string {
  return mbps > 0 ? `${mbps.toFixed(1)} MB/s` : "Off";
}

let downloadTimer: number | null = null;
function onDownloadInput(): void {
  S.preferences.downloadTransfers = Number(el.transfers.value);
  S.preferences.downloadLimitKBps = Math.round(Number(el.limit.value) * 1000);
  el.transfersValue.textContent = el.transfers.value;
  el.limitValue.textContent = limitText(Number(el.limit.value));
  if (downloadTimer !== null) clearTimeout(downloadTimer);
  downloadTimer = window.setTimeout(() => {
    downloadTimer = null;
    const p = S.preferences;
    call("SaveDownloadPreferences", p.downloadTransfers, p.downloadLimitKBps).catch((err) => toast("error", "Downloads", errorText(err)));
  }, 300);
}

export function redrawSettings(): void {
  const p = S.preferences;
  el.transfers.value = String(p.downloadTransfers);
  el.transfersValue.textContent = el.transfers.value;
  el.limit.value = String(p.downloadLimitKBps / 1000);
  el.limitValue.textContent = limitText(p.downloadLimitKBps / 1000);
  el.autoPlay.checked = p.autoPlayEnabled;
  el.countdown.value = String(p.countdownSeconds);
  el.countdownValue.textContent = `${el.countdown.value}s`;
  el.minimise.checked = p.minimizeOnLaunch;
  el.stagger.checked = p.boxStagger;
  el.offset.value = String(p.boxStaggerOffsetPx);
  el.offsetValue.textContent = `${el.offset.value}px`;
}

// ---- Client INI --------------------------------------------------------

function sliderText(value: number, step: number): string {
  return step < 1 ? value.toFixed(2) : String(value);
}

function drawIni(): void {
  const rec = iniRecord;
  const available = !!rec?.available;
  el.iniGroup.disabled = !available;
  // Without values read from an eqclient.ini (no folder, no file) the
  // sliders would only show made-up positions: the reason shows instead.
  el.iniGroup.hidden = !available;
  el.iniReason.hidden = available || !rec;
  el.iniReason.textContent = rec && !available ? String(rec.reason ?? "") : "";
  const missing: string[] = Array.isArray(rec?.missing) ? rec!.missing : [];
  for (const s of INI_SLIDERS) {
    const { input, value } = el.iniSliders.get(s.field)!;
    const isMissing = missing.includes(s.key);
    input.disabled = !available || isMissing;
    if (!iniMoved.has(s.field)) {
      const v = Number(rec?.[s.field]);
      if (Number.isFinite(v)) input.value = String(v);
    }
    value.textContent = isMissing ? "not in your eqclient.ini" : rec ? sliderText(Number(input.value), s.step) : DASH;
  }
  el.iniApply.disabled = !(rec && iniMoved.size > 0);
}

export async function reloadClientIni(): Promise<void> {
  iniMoved.clear();
  try {
    iniRecord = await call("GetClientIniSettings");
  } catch (err) {
    iniRecord = null;
    showResult(el.iniResult, errorText(err), "error");
  }
  drawIni();
}

async function applyIni(): Promise<void> {
  if (!iniRecord) return;
  const record = { ...iniRecord };
  for (const field of iniMoved) record[field] = Number(el.iniSliders.get(field)!.input.value);
  try {
    await call("ApplyClientIniSettings", record);
    showResult(el.iniResult, "eqclient.ini updated.", "ok");
    toast("ok", "Client INI", "eqclient.ini updated.");
    await reloadClientIni();
  } catch (err) {
    showResult(el.iniResult, errorText(err), "error");
  }
}

// ---- Launcher update ---------------------------------------------------

export function setVersion(version: string): void {
  el.version.textContent = `Running version: ${version || DASH}`;
}

export function checkSummary(result: any, running: string): string {
  const message = String(result?.message ?? "");
  const latest = String(result?.latest?.version ?? "");
  if (running.trim() === "dev" || message === "development build; updates disabled") return "Updates disabled for development builds";
  if (result?.available && latest) return `Update ${latest} available`;
  if (message === "launcher is up to date") return "Launcher is up to date";
  return message || "Could not check for updates";
}

export function showUpdateState(result: any): void {
  S.updateAvailable = !!result?.available;
  if (S.updateAvailable) S.latestVersion = String(result?.latest?.version ?? "").trim();
  el.updateNow.hidden = !S.updateAvailable;
  showResult(el.updateResult, checkSummary(result, S.version));
}

async function checkForUpdate(): Promise<void> {
  try {
    S.version = String(await call("GetVersion"));
    setVersion(S.version);
  } catch {
    // keep the version shown
  }
  showResult(el.updateResult, "Checking for updates...");
  el.check.disabled = true;
  try {
    showUpdateState(await call("CheckForUpdate"));
    if (S.launcherState === "update-required") {
      try {
        const st = await call("GetLauncherState");
        setStatus(String(st?.message ?? ""), { error: true, update: true, detail: String(st?.detail ?? "") });
      } catch (err) {
        setStatus(errorText(err), { error: true });
      }
    } else if (S.updateAvailable) {
      showUpdateAnnouncement();
    }
  } catch (err) {
    showResult(el.updateResult, errorText(err), "error");
  } finally {
    el.check.disabled = false;
  }
}

// ---- Memory patch and DirectX 9 ----------------------------------------

export async function refreshTweakStatuses(): Promise<void> {
  if (!el.laaStatus) return;
  const [laa, dx] = await Promise.allSettled([call("GetLAAStatus"), call("GetDX9Status")]);
  const ok = laa.status === "fulfilled" && dx.status === "fulfilled";
  el.laaStatus.textContent = `LAA status: ${ok && laa.value ? "enabled" : "disabled"}`;
  el.dxStatus.textContent = `DirectX 9 status: ${ok && dx.value ? "installed" : "missing"}`;
}

async function laaAction(method: string, busy: string, done: string): Promise<void> {
  showResult(el.laaResult, busy);
  try {
    await call(method);
    showResult(el.laaResult, done, "ok");
    toast("ok", "Memory patch", done);
  } catch (err) {
    showResult(el.laaResult, errorText(err), "error");
    toast("error", "Memory patch", errorText(err));
  }
  await refreshTweakStatuses();
}

export function enableDirectXButton(): void {
  el.dxOpen.disabled = !S.links.directX;
}

// ---- Client folders ----------------------------------------------------

export async function redrawFolderRows(): Promise<void> {
  if (!el.folders) return;
  let folders: Record<string, string> = {};
  try {
    folders = (await call("GetClientFolders")) ?? {};
  } catch {
    folders = {};
  }
  const envs = S.environments.filter((e) => e.key !== "local" || S.devMode);
  el.folders.replaceChildren();
  if (envs.length === 0) {
    el.folders.append(h("p", { class: "empty", text: "No client folder selected" }));
    return;
  }
  for (const env of envs) {
    const path = String(folders[env.key] ?? "");
    const name = env.name || env.key;
    el.folders.append(h("div", { class: "folder-row", "data-env": env.key },
      h("div", { class: "folder-info" },
        h("span", { class: "folder-env", text: `${name}${env.key === S.preferences.environment ? " (active)" : ""}` }),
        folderPath(path)),
      h("div", { class: "row-actions" },
        h("button", { type: "button", class: "btn btn-small", text: "Change folder", onclick: pressOnce(() => changeFolder(env.key)) }),
        path ? h("button", { type: "button", class: "btn btn-small btn-ghost", text: "Clear", onclick: pressOnce(() => clearFolder(env.key)) }) : null)));
  }
}

// A long path loses its middle, never its end.
function folderPath(path: string): HTMLElement {
  if (!path) return h("span", { class: "folder-path", text: "No client folder selected" });
  const [head, tail] = pathHeadAndTail(path);
  return h("span", { class: "folder-path", title: path }, h("span", { class: "path-head", text: head }), h("span", { class: "path-tail", text: tail }));
}

async function afterFolderChange(key: string): Promise<void> {
  await redrawFolderRows();
  if (key === S.preferences.environment) {
    arena.cancelByUser();
    await arena.refreshLauncherState();
    await reloadClientIni();
  }
}

async function changeFolder(key: string): Promise<void> {
  try {
    const info = await call("SelectClientFolderFor", key);
    await afterFolderChange(key);
    toast("ok", "Client folder", `${environmentName(key)} now uses ${info?.root ?? ""}. Patch before playing.`);
  } catch (err) {
    if (errorText(err) !== "no folder selected") toast("error", "Client folder", errorText(err));
  }
}

async function clearFolder(key: string): Promise<void> {
  try {
    await call("ClearClientFolderFor", key);
    await afterFolderChange(key);
    toast("ok", "Client folder", `${environmentName(key)} no longer has a client folder.`);
  } catch (err) {
    toast("error", "Client folder", errorText(err));
  }
}

// ---- Screen ------------------------------------------------------------

function plate(title: string, ...children: (Node | null)[]): HTMLElement {
  return h("section", { class: "plate" }, h("h2", { class: "plate-title", text: title }), ...children);
}

function field(label: string, input: HTMLElement, id: string): HTMLElement {
  input.id = id;
  return h("div", { class: "field" }, h("label", { class: "field-label", for: id, text: label }), input);
}

function check(label: string, id: string, onchange: () => void): [HTMLElement, HTMLInputElement] {
  const input = h("input", { type: "checkbox", id, onchange });
  return [h("label", { class: "check", for: id }, input, h("span", { text: label })), input];
}

function slider(label: string, id: string, min: number, max: number, step: number, oninput: () => void): [HTMLElement, HTMLInputElement, HTMLElement] {
  const input = h("input", { type: "range", id, min: String(min), max: String(max), step: String(step), oninput });
  const value = h("span", { class: "slider-value" });
  return [h("div", { class: "slider" }, h("div", { class: "slider-head" }, h("label", { for: id, text: label }), value), input), input, value];
}

export const armoryScreen: Screen = {
  route: "armory",
  build(panel) {
    // Barracks.
    el.corrupt = h("div", { class: "callout callout-error", hidden: true },
      h("p", { class: "callout-label", text: "Profile store corrupt" }), h("p", { text: "Reset the store to continue managing profiles." }),
      h("button", { type: "button", class: "btn btn-danger btn-small", text: "Reset profiles", onclick: pressOnce(resetProfiles) }));
    el.unavailableText = h("p", { class: "mono" });
    el.retry = h("button", { type: "button", class: "btn btn-small", text: "Try again", onclick: async () => {
      el.retry.disabled = true;
      try {
        await refreshBarracks();
      } finally {
        el.retry.disabled = false;
      }
    } });
    el.unavailable = h("div", { class: "callout callout-error", hidden: true },
      h("p", { class: "callout-label", text: "Profiles unavailable" }), el.unavailableText,
      h("p", { text: "Your saved profiles are kept. Play still works without a profile." }), el.retry);
    el.profiles = h("div", { class: "profiles" });
    el.formTitle = h("h3", { class: "form-title", text: "Add profile" });
    el.label = h("input", { type: "text", class: "field-input", required: true, maxLength: 40, autocomplete: "off" });
    el.account = h("input", { type: "text", class: "field-input", required: true, maxLength: 64, autocomplete: "off" });
    el.serverSelect = h("input", { type: "text", class: "field-input", autocomplete: "off" });
    el.password = h("input", { type: "password", class: "field-input", autocomplete: "new-password" });
    el.showPassword = h("button", { type: "button", class: "btn btn-small btn-ghost", text: "Show", onclick: () => {
      const show = el.password.type === "password";
      el.password.type = show ? "text" : "password";
      el.showPassword.textContent = show ? "Hide" : "Show";
    } });
    el.editNote = h("p", { class: "note", text: "Leave password blank to keep the existing one.", hidden: true });
    el.cancelEdit = h("button", { type: "button", class: "btn btn-ghost", text: "Cancel edit", hidden: true, onclick: resetForm });
    el.fieldErrors = new Map();
    for (const f of PROFILE_FIELDS) {
      el.fieldErrors.set(f, h("p", { class: "field-error", id: `profile-${f}-error`, hidden: true }));
      fieldInput(f).addEventListener("input", () => clearFieldError(f));
    }
    const pw = field("Password", h("div", { class: "password" }, el.password, el.showPassword), "profile-password-wrap");
    pw.querySelector("label")!.setAttribute("for", "profile-password");
    el.password.id = "profile-password";
    el.formError = h("p", { class: "note is-error", role: "alert", hidden: true });
    el.storeNote = h("p", { class: "note", hidden: true });
    el.save = h("button", { type: "submit", class: "btn btn-primary", text: "Save profile" });
    const withError = (f: ProfileField, row: HTMLElement): HTMLElement => {
      row.append(el.fieldErrors.get(f)!);
      return row;
    };
    const form = h("form", { class: "profile-form", onsubmit: (e: Event) => void submitProfile(e) }, el.formTitle,
      withError("label", field("Label", el.label, "profile-label")), withError("account", field("Account", el.account, "profile-account")),
      withError("serverSelect", field("Server select", el.serverSelect, "profile-server")), withError("password", pw), el.editNote, el.formError, el.storeNote,
      h("div", { class: "form-actions" }, el.save, el.cancelEdit));
    const [staggerRow, stagger] = check("Box stagger", "box-stagger", onStagger);
    el.stagger = stagger;
    const [offsetRow, offset, offsetValue] = slider("Stagger offset", "stagger-offset", 0, 200, 1, onStagger);
    el.offset = offset;
    el.offsetValue = offsetValue;
    const barracks = plate("The Barracks",
      h("p", { class: "note", text: "Encrypted account profiles for labelling and multi-box launch. Passwords stay in the application and are never shown in the interface." }),
      el.corrupt, el.unavailable, el.profiles, form, h("div", { class: "stagger" }, staggerRow, offsetRow));
    el.running = h("div", { class: "running-clients" });
    const running = plate("Running clients", el.running);

    // Launcher settings.
    const [autoRow, auto] = check("Auto-Play Enabled", "auto-play", () => {
      S.preferences.autoPlayEnabled = el.autoPlay.checked;
      if (!el.autoPlay.checked) arena.cancelByUser();
      void savePreferences();
    });
    el.autoPlay = auto;
    const [cdRow, cd, cdValue] = slider("Countdown", "countdown-seconds", 5, 30, 1, onCountdownInput);
    el.countdown = cd;
    el.countdownValue = cdValue;
    const [minRow, min] = check("Minimize on Launch", "minimize-on-launch", () => {
      S.preferences.minimizeOnLaunch = el.minimise.checked;
      void savePreferences();
    });
    el.minimise = min;
    const [transfersRow, transfers, transfersValue] = slider("Downloads at once", "download-transfers", 1, 8, 1, onDownloadInput);
    el.transfers = transfers;
    el.transfersValue = transfersValue;
    const [limitRow, limit, limitValue] = slider("Download limit", "download-limit", 0, 50, 0.5, onDownloadInput);
    el.limit = limit;
    el.limitValue = limitValue;
    const settings = plate("Launcher settings", autoRow, cdRow, minRow, transfersRow, limitRow,
      h("p", { class: "note", text: "Fewer downloads at once and a limit leave room for others on your connection; they apply from the next patch." }));

    // Client INI.
    el.iniSliders = new Map();
    el.iniReason = h("p", { class: "note is-error", hidden: true });
    el.iniGroup = h("fieldset", { class: "ini", disabled: true }, h("legend", { class: "sr-only", text: "Client INI values" }));
    for (const s of INI_SLIDERS) {
      const [row, input, value] = slider(s.label, `ini-${s.key}`, s.min, s.max, s.step, () => {
        iniMoved.add(s.field);
        value.textContent = sliderText(Number(input.value), s.step);
        el.iniApply.disabled = !iniRecord;
      });
      el.iniSliders.set(s.field, { input, value });
      el.iniGroup.append(row);
    }
    el.iniApply = h("button", { type: "button", class: "btn btn-primary", text: "Apply to eqclient.ini", disabled: true, onclick: pressOnce(applyIni) });
    el.iniResult = h("p", { class: "result", role: "status" });
    el.iniGroup.append(el.iniApply);
    const ini = plate("Client INI", el.iniReason, el.iniGroup,
      h("p", { class: "note", text: "Edits at most 7 existing keys. A one-time backup eqclient.ini.herald-backup is kept." }), el.iniResult);

    // Launcher update.
    el.version = h("p", { class: "mono", text: `Running version: ${DASH}` });
    el.check = h("button", { type: "button", class: "btn", text: "Check for updates", onclick: pressOnce(checkForUpdate) });
    el.updateNow = h("button", { type: "button", class: "btn btn-primary", text: "Update now", hidden: true, onclick: pressOnce(installUpdate) });
    el.updateResult = h("p", { class: "result", role: "status" });
    const update = plate("Launcher update", el.version,
      h("div", { class: "button-row" }, el.check, el.updateNow,
        h("button", { type: "button", class: "btn btn-ghost", text: "Open log folder", onclick: () => void call("OpenLogFolder").catch((err) => setStatus(errorText(err), { error: true })) })),
      el.updateResult);
    onUpdateButtons((enabled) => {
      el.updateNow.hidden = !S.updateAvailable;
      el.updateNow.disabled = !enabled;
    });

    // Memory patch and DirectX 9.
    el.laaStatus = h("p", { class: "mono", text: "LAA status: unknown" });
    el.laaResult = h("p", { class: "result", role: "status" });
    const laa = plate("4GB LAA Memory Patch",
      h("p", { class: "note", text: "This edits eqgame.exe's PE header. It is separate from the Carvossa overlay and reversible." }),
      el.laaStatus, el.laaResult,
      h("div", { class: "button-row" },
        h("button", { type: "button", class: "btn", text: "Enable", onclick: async () => {
          if (await confirmDialog({ title: "Enable the 4GB memory patch", text: "This edits the PE header of eqgame.exe so it can use more memory. A backup is kept and the change can be reversed from the Armory.", confirm: "Enable LAA", destructive: true })) {
            await laaAction("EnableLAA", "Enabling LAA...", "LAA enabled.");
          }
        } }),
        h("button", { type: "button", class: "btn", text: "Disable", onclick: pressOnce(() => laaAction("DisableLAA", "Disabling LAA...", "LAA disabled.")) }),
        h("button", { type: "button", class: "btn btn-ghost", text: "Restore backup", onclick: async () => {
          if (await confirmDialog({ title: "Restore eqgame.exe backup", text: "This replaces eqgame.exe with the one-time backup the launcher took before it first changed the file.", confirm: "Restore backup", destructive: true })) {
            await laaAction("RestoreLAABackup", "Restoring backup...", "Backup restored.");
          }
        } })));
    el.dxStatus = h("p", { class: "mono", text: "DirectX 9 status: unknown" });
    el.dxOpen = h("button", { type: "button", class: "btn", text: "Open installer", disabled: true, onclick: () => { if (S.links.directX) void call("OpenExternal", S.links.directX).catch((err) => setStatus(errorText(err), { error: true })); } });
    const dx = plate("DirectX 9 Runtime", el.dxStatus, h("div", { class: "button-row" }, el.dxOpen));

    // Client folders.
    el.folders = h("div", { class: "folders" });
    const folders = plate("Client folders", el.folders,
      h("p", { class: "note", text: "Each environment patches its own client folder. Changing the active folder clears verification; patch again before playing." }),
      h("div", { class: "button-row" }, h("button", { type: "button", class: "btn", text: "Open Game Directory", onclick: () => void call("OpenGameDirectory").catch((err) => setStatus(errorText(err), { error: true })) })));

    panel.append(
      h("header", { class: "screen-header" }, h("p", { class: "kicker", text: "Settings · Utilities" }), h("h1", { class: "screen-heading", tabIndex: -1, text: "The Armory" })),
      h("div", { class: "armory-grid" }, h("div", { class: "col" }, barracks, running), h("div", { class: "col" }, settings, ini, update, laa, dx, folders)));
    redrawSettings();
    drawIni();
    drawProfiles();

    on("profiles:updated", () => void refreshBarracks());
    on("clients:updated", () => void refreshBarracks());
    on("clientini:updated", () => void reloadClientIni());
  },
  setVisible(v) {
    if (v) {
      void refreshBarracks();
      if (pollTimer === null) pollTimer = window.setInterval(() => void refreshRunning(), 5000);
    } else if (pollTimer !== null) {
      clearInterval(pollTimer);
      pollTimer = null;
    }
  },
};
