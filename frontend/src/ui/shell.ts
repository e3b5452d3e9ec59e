// The frame around the screens: title bar, sidebar, footer ledger with the
// status line, toasts, the confirmation and folder dialogs, the server status
// display, the tip line and navigation.

import { call, on, type ShellInfo } from "../bridge";
import { formatDateOr, usableLink, DASH } from "../logic/format";
import { parseRoute, routeForKey, routeName, ROUTES, type Route } from "../logic/routes";
import { TipRotation } from "../logic/tips";
import { errorText, S } from "../state";
import { h, icon, ICONS, setSquare } from "./dom";

export interface Screen {
  route: Route;
  build(panel: HTMLElement): void;
  setVisible?(visible: boolean): void;
}

const el = {} as {
  titlebar: HTMLElement;
  controls: HTMLElement;
  screenName: HTMLElement;
  chip: HTMLElement;
  chipSquare: HTMLElement;
  chipText: HTMLElement;
  players: HTMLElement;
  ping: HTMLElement;
  status: HTMLElement;
  statusText: HTMLElement;
  statusSecondary: HTMLElement;
  retry: HTMLButtonElement;
  update: HTMLButtonElement;
  countdown: HTMLElement;
  countdownText: HTMLElement;
  countdownCancel: HTMLButtonElement;
  build: HTMLElement;
  account: HTMLElement;
  toasts: HTMLElement;
  tabs: Map<Route, HTMLButtonElement>;
  panels: Map<Route, HTMLElement>;
};

let screens: Screen[] = [];
let current: Route | null = null;

// ---- Status line -------------------------------------------------------

export interface StatusOptions {
  error?: boolean;
  secondary?: string;
  detail?: string;
  retry?: boolean;
  update?: boolean;
}

export function setStatus(text: string, o: StatusOptions = {}): void {
  el.statusText.textContent = text;
  el.statusText.title = text;
  el.status.classList.toggle("is-error", !!o.error);
  el.statusSecondary.textContent = o.secondary ?? "";
  el.statusSecondary.hidden = !o.secondary;
  if (o.detail) el.status.title = o.detail;
  else el.status.removeAttribute("title");
  el.retry.hidden = !o.retry;
  el.update.hidden = !o.update;
  updateButtonLabel();
}

export function updateButtonLabel(): void {
  el.update.textContent = S.updateAvailable ? "Update now" : "Download update";
}

export function updateAnnouncement(): string {
  return S.latestVersion ? `Update ${S.latestVersion} available` : "Update available";
}

export function showUpdateAnnouncement(): void {
  setStatus(updateAnnouncement(), { update: true });
}

// What the player reads when the configuration cannot be loaded; why goes
// into the status line's tooltip.
export const CONFIG_UNREACHABLE = "The server configuration could not be fetched. Check your connection and retry.";

let refreshing = false;
async function retryConfig(): Promise<void> {
  if (refreshing) return;
  refreshing = true;
  el.retry.disabled = true;
  setStatus("Refreshing server configuration...");
  try {
    await call("RefreshConfig");
  } catch (err) {
    setStatus(CONFIG_UNREACHABLE, { error: true, retry: true, detail: errorText(err) });
    toast("error", "Server configuration", CONFIG_UNREACHABLE);
  } finally {
    refreshing = false;
    el.retry.disabled = false;
  }
}

let updateButtonsHook: (enabled: boolean) => void = () => {};
export function onUpdateButtons(fn: (enabled: boolean) => void): void {
  updateButtonsHook = fn;
}

export async function installUpdate(): Promise<void> {
  if (S.updateInstalling) return;
  S.updateInstalling = true;
  el.update.disabled = true;
  updateButtonsHook(false);
  try {
    await call("ApplyUpdate");
  } catch {
    // "update:failed" reports it.
  } finally {
    el.update.disabled = false;
    if (S.updateInstalling) {
      S.updateInstalling = false;
      if (S.updateAvailable) updateButtonsHook(true);
    }
  }
}

function onUpdateButton(): void {
  if (S.updateAvailable) void installUpdate();
  else if (usableLink(S.links.download)) void openExternal(S.links.download);
}

export function openExternal(url: string): Promise<void> {
  return call("OpenExternal", url).then(
    () => undefined,
    (err) => setStatus(errorText(err), { error: true }),
  );
}

// ---- Countdown chip ----------------------------------------------------

export function setCountdownChip(text: string, cancellable: boolean, onCancel?: () => void): void {
  el.countdown.hidden = text === "";
  el.countdownText.textContent = text;
  el.countdownCancel.hidden = !cancellable;
  el.countdownCancel.onclick = onCancel ? () => onCancel() : null;
}

// ---- Toasts ------------------------------------------------------------

export type Tone = "ok" | "warn" | "error";
const MAX_TOASTS = 4;
// An error stays longer, to be read, but goes too: what is still wrong shows
// in the status line or beside the control it is about.
const TOAST_MS: Record<Tone, number> = { ok: 5000, warn: 5000, error: 10000 };

export function toast(tone: Tone, label: string, body: string): void {
  const item = h("div", { class: `toast toast-${tone}`, role: tone === "error" ? "alert" : "status" });
  let timer: number | null = null;
  const dismiss = () => {
    if (timer !== null) clearTimeout(timer);
    item.remove();
  };
  // A toast being read (pointer over it, or its button focused) stays.
  const hold = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const leaveLater = () => {
    hold();
    timer = window.setTimeout(dismiss, TOAST_MS[tone]);
  };
  item.append(
    h("div", { class: "toast-head" }, h("span", { class: `sq sq-${tone}` }), h("span", { class: "toast-label", text: label }),
      h("button", { class: "toast-close", type: "button", "aria-label": `Dismiss ${label}`, title: "Dismiss", text: "✕", onclick: dismiss })),
    h("p", { class: "toast-body", text: body }),
  );
  item.addEventListener("mouseenter", hold);
  item.addEventListener("mouseleave", leaveLater);
  item.addEventListener("focusin", hold);
  item.addEventListener("focusout", leaveLater);
  el.toasts.append(item);
  while (el.toasts.children.length > MAX_TOASTS) el.toasts.firstElementChild!.remove();
  leaveLater();
}

// ---- Confirmation dialog -----------------------------------------------

export interface ConfirmOptions {
  title: string;
  text: string;
  confirm: string;
  cancel?: string;
  destructive?: boolean;
}

export function confirmDialog(o: ConfirmOptions): Promise<boolean> {
  const returnTo = document.activeElement as HTMLElement | null;
  return new Promise((resolve) => {
    const dialog = h("dialog", { class: "modal", "aria-labelledby": "confirm-title" });
    let answered = false;
    const answer = (yes: boolean) => {
      if (answered) return;
      answered = true;
      dialog.close();
      dialog.remove();
      returnTo?.focus?.();
      resolve(yes);
    };
    const cancel = h("button", { type: "button", class: "btn btn-ghost", text: o.cancel ?? "Cancel", onclick: () => answer(false) });
    const confirm = h("button", {
      type: "button",
      class: o.destructive ? "btn btn-danger" : "btn btn-primary",
      text: o.confirm,
      onclick: () => answer(true),
    });
    dialog.append(
      h("div", { class: "modal-head" }, h("h2", { id: "confirm-title", class: "modal-title", text: o.title }),
        h("button", { type: "button", class: "modal-close", "aria-label": "Close", text: "✕", onclick: () => answer(false) })),
      h("p", { class: "modal-text", text: o.text }),
      h("div", { class: "modal-actions" }, cancel, confirm),
    );
    dialog.addEventListener("cancel", (e) => {
      e.preventDefault();
      answer(false);
    });
    dialog.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) {
        e.preventDefault();
        answer(true);
      }
    });
    document.body.append(dialog);
    dialog.showModal();
    (o.destructive ? cancel : confirm).focus();
  });
}

// ---- Folder choice in browser mode -------------------------------------

let folderDialog: { id: string; dialog: HTMLDialogElement } | null = null;

function closeFolderDialog(): void {
  if (!folderDialog) return;
  folderDialog.dialog.close();
  folderDialog.dialog.remove();
  folderDialog = null;
}

function openFolderDialog(data: { requestId?: string; title?: string; example?: string }): void {
  closeFolderDialog();
  const id = String(data?.requestId ?? "");
  const returnTo = document.activeElement as HTMLElement | null;
  const dialog = h("dialog", { class: "modal", "aria-labelledby": "folder-title" });
  const example = typeof data?.example === "string" && data.example ? data.example : "";
  const input = h("input", { type: "text", class: "field-input", id: "folder-path", autocomplete: "off", spellcheck: false, placeholder: example, "aria-describedby": "folder-error" });
  const problem = h("p", { class: "field-error", id: "folder-error", role: "alert", hidden: true });
  const submit = h("button", { type: "submit", class: "btn btn-primary", text: "Use this folder" });
  const close = () => {
    if (!folderDialog || folderDialog.id !== id) return;
    closeFolderDialog();
    returnTo?.focus?.();
  };
  const answer = (path: string) => {
    if (!folderDialog || folderDialog.id !== id) return;
    if (path === "") {
      close();
      void call("AnswerSelectDirectory", id, "").catch(() => undefined);
      return;
    }
    // The launcher judges the path while the dialog stays open: a folder it
    // cannot use is said here, for the player to correct.
    submit.disabled = true;
    problem.hidden = true;
    call("AnswerSelectDirectory", id, path)
      .then(close)
      .catch((err) => {
        if (!folderDialog || folderDialog.id !== id) return;
        problem.textContent = errorText(err);
        problem.hidden = false;
        input.setAttribute("aria-invalid", "true");
        input.focus();
        input.select();
      })
      .finally(() => {
        submit.disabled = false;
      });
  };
  const form = h("form", { method: "dialog" },
    h("div", { class: "modal-head" }, h("h2", { id: "folder-title", class: "modal-title", text: data?.title || "Select folder" }),
      h("button", { type: "button", class: "modal-close", "aria-label": "Close", text: "✕", onclick: () => answer("") })),
    h("p", { class: "modal-text", text: "Type the full path of the folder that holds eqgame.exe on the machine running the launcher." + (example ? ` For example: ${example}` : "") }),
    h("label", { class: "field-label", for: "folder-path", text: "Folder path" }),
    input,
    problem,
    h("div", { class: "modal-actions" },
      h("button", { type: "button", class: "btn btn-ghost", text: "Cancel", onclick: () => answer("") }),
      submit),
  );
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    answer(input.value.trim());
  });
  dialog.append(form);
  dialog.addEventListener("cancel", (e) => {
    e.preventDefault();
    answer("");
  });
  document.body.append(dialog);
  folderDialog = { id, dialog };
  dialog.showModal();
  input.focus();
}

// ---- Server status and the tip line ------------------------------------

export const tips = new TipRotation();
const tipListeners: ((text: string) => void)[] = [];
export function onTipLine(fn: (text: string) => void): void {
  tipListeners.push(fn);
}
export function redrawTipLine(): void {
  const text = tips.text();
  for (const fn of tipListeners) fn(text);
}

const CHIP: Record<string, [string, string]> = {
  online: ["ARENA ONLINE", "ok"],
  offline: ["ARENA OFFLINE", "error"],
  maintenance: ["MAINTENANCE", "warn"],
};

// The launcher asks for the status every 60 s and keeps the last answer when
// one fails: an answer older than two missed ones is shown as stale.
const STATUS_STALE_AFTER_MS = 150_000;

export async function refreshServerStatus(): Promise<void> {
  let view: any = null;
  try {
    view = await call("GetServerStatus");
  } catch {
    view = null;
  }
  const s = view?.available ? view.status ?? {} : null;
  const [text, tone] = (s && CHIP[String(s.status)]) || ["NO SIGNAL", "neutral"];
  const age = s ? Date.now() - Date.parse(String(view.fetchedAt ?? "")) : NaN;
  const stale = age > STATUS_STALE_AFTER_MS;
  el.chipText.textContent = stale ? `${text} · STALE` : text;
  setSquare(el.chipSquare, stale ? "warn" : tone);
  if (s) {
    el.players.textContent = String(s.playersOnline ?? DASH);
    el.ping.textContent = `${s.pingMs ?? DASH}ms`;
    const updated = stale ? `no answer since ${view.fetchedAt ?? ""}` : `updated ${view.fetchedAt ?? ""}`;
    el.chip.title = [s.server, s.uptime, updated].filter((x) => x !== undefined && x !== "").join(" · ");
    tips.announcement = typeof s.announcement === "string" ? s.announcement.trim() : "";
  } else {
    el.players.textContent = DASH;
    el.ping.textContent = DASH;
    el.chip.removeAttribute("title");
    tips.announcement = "";
  }
  redrawTipLine();
}

// ---- Account chip ------------------------------------------------------

export async function refreshAccountChip(): Promise<void> {
  let label = "";
  try {
    const answer = await call("GetActiveProfile");
    const [view, found] = Array.isArray(answer) ? answer : [answer, !!answer];
    if (found && view && typeof view.label === "string") label = view.label;
  } catch {
    label = "";
  }
  el.account.textContent = label || DASH;
}

export async function rereadActiveProfile(): Promise<void> {
  try {
    const settings = await call("GetSettings");
    S.preferences.activeProfileId = typeof settings?.activeProfileId === "string" ? settings.activeProfileId : "";
  } catch {
    S.preferences.activeProfileId = "";
  }
}

// ---- Preferences -------------------------------------------------------

export function savePreferences(): Promise<void> {
  const p = S.preferences;
  return call("SavePreferences", p.theme, false, p.autoPlayEnabled, p.countdownSeconds, p.environment, p.minimizeOnLaunch, p.boxStagger, p.boxStaggerOffsetPx).then(
    () => undefined,
    (err) => setStatus(errorText(err), { error: true }),
  );
}

// ---- Navigation --------------------------------------------------------

export function openRoute(target: string, focusHeading = true): void {
  const route = parseRoute(target);
  for (const [r, panel] of el.panels) {
    const shown = r === route;
    panel.hidden = !shown;
    panel.inert = !shown;
    const tab = el.tabs.get(r)!;
    tab.setAttribute("aria-selected", String(shown));
    tab.tabIndex = shown ? 0 : -1;
  }
  el.screenName.textContent = routeName(route);
  if (location.hash !== `#${route}`) history.replaceState(null, "", `${location.pathname}${location.search}#${route}`);
  try {
    sessionStorage.setItem("herald:lastRoute", route);
  } catch {
    // storage unavailable: the fragment still carries the route
  }
  current = route;
  if (focusHeading) el.panels.get(route)!.querySelector<HTMLElement>(".screen-heading")?.focus({ preventScroll: true });
  for (const s of screens) s.setVisible?.(s.route === route);
}

export function initialRoute(): Route {
  const fragment = location.hash.replace(/^#/, "");
  if (fragment.replace(/%20/g, " ").trim() !== "") return parseRoute(fragment);
  let remembered: string | null = null;
  try {
    remembered = sessionStorage.getItem("herald:lastRoute");
  } catch {
    remembered = null;
  }
  return parseRoute(remembered);
}

// ---- Frame -------------------------------------------------------------

function windowButton(label: string, path: string, method: string): HTMLButtonElement {
  return h("button", { type: "button", class: `win-btn win-${method}`, "aria-label": label, title: label, onclick: () => void call(method).catch(() => undefined) }, icon(path));
}

export function crest(cls = "crest"): HTMLElement {
  return h("span", { class: cls, "aria-hidden": "true" }, h("span", { text: "C" }));
}

export function buildFrame(list: Screen[]): void {
  screens = list;
  const app = document.getElementById("app")!;
  el.tabs = new Map();
  el.panels = new Map();

  // Title bar. The window buttons show once the shell says it has none of
  // its own (showWindowControls).
  el.screenName = h("span", { class: "tb-screen" });
  el.chipSquare = h("span", { class: "sq sq-neutral" });
  el.chipText = h("span", { text: "NO SIGNAL" });
  el.chip = h("span", { class: "conn-chip" }, el.chipSquare, el.chipText);
  el.controls = h("div", { class: "win-controls", hidden: true },
    windowButton("Minimise", ICONS.minimise, "WindowMinimise"),
    windowButton("Maximise", ICONS.maximise, "WindowToggleMaximise"),
    windowButton("Close", ICONS.close, "WindowClose"));
  el.titlebar = h("header", { class: "titlebar" }, crest(), h("span", { class: "wordmark", text: "CARVOSSA" }),
    h("span", { class: "tb-rule", "aria-hidden": "true" }), el.screenName, h("span", { class: "tb-spacer" }), el.chip, el.controls);

  // Sidebar.
  const tablist = h("div", { class: "tabs", role: "tablist", "aria-orientation": "vertical", "aria-label": "Screens" });
  for (const r of ROUTES) {
    const tab = h("button", { type: "button", class: "tab", role: "tab", id: `tab-${r.route}`, "aria-controls": `panel-${r.route}`, tabIndex: -1, onclick: () => openRoute(r.route) },
      icon(ICONS[r.route]), h("span", { text: r.name }));
    el.tabs.set(r.route, tab);
    tablist.append(tab);
  }
  tablist.addEventListener("keydown", (e) => {
    if (!current) return;
    const next = routeForKey(current, e.key);
    if (!next) return;
    e.preventDefault();
    openRoute(next, false);
    el.tabs.get(next)!.focus();
  });
  el.account = h("span", { class: "account-label", text: DASH });
  const accountRow = h("button", { type: "button", class: "account-row", onclick: () => openRoute("armory") },
    icon(ICONS.account), h("span", { class: "account-text" }, h("span", { class: "k", text: "ACCOUNT" }), el.account));
  const sidebar = h("nav", { class: "sidebar", "aria-label": "Launcher" }, h("div", { class: "group-label", text: "Launcher" }), tablist, accountRow);

  // View canvas with the four panels and the toast region.
  const view = h("main", { class: "view" });
  for (const s of screens) {
    const panel = h("section", { class: `panel panel-${s.route}`, id: `panel-${s.route}`, role: "tabpanel", "aria-labelledby": `tab-${s.route}`, hidden: true });
    el.panels.set(s.route, panel);
    s.build(panel);
    view.append(panel);
  }
  el.toasts = h("div", { class: "toasts", "aria-live": "polite", "aria-label": "Notifications" });

  // Footer ledger.
  el.players = h("span", { class: "ledger-value", text: DASH });
  el.ping = h("span", { class: "ledger-value", text: DASH });
  el.statusText = h("span", { class: "status-text" });
  el.statusSecondary = h("span", { class: "status-secondary", hidden: true });
  el.retry = h("button", { type: "button", class: "btn btn-small", text: "Retry", hidden: true, onclick: () => void retryConfig() });
  el.update = h("button", { type: "button", class: "btn btn-small btn-primary", text: "Download update", hidden: true, onclick: onUpdateButton });
  el.status = h("div", { class: "ledger-status", id: "status-line" }, h("span", { class: "status-texts" }, el.statusText, el.statusSecondary), el.retry, el.update);
  el.countdownText = h("span", { class: "countdown-text" });
  el.countdownCancel = h("button", { type: "button", class: "btn btn-small", text: "Cancel", hidden: true });
  el.countdown = h("div", { class: "ledger-countdown", hidden: true }, el.countdownText, el.countdownCancel);
  el.build = h("span", { class: "ledger-build", text: "Gilded Herald " });
  const footer = h("footer", { class: "ledger" },
    h("div", { class: "ledger-cell" }, h("span", { class: "ledger-key", text: "Gladiators" }), el.players),
    h("div", { class: "ledger-cell" }, h("span", { class: "ledger-key", text: "Latency" }), el.ping),
    el.status, el.countdown, el.build);

  app.replaceChildren(el.titlebar, sidebar, h("div", { class: "canvas" }, view, el.toasts), footer);
  app.classList.add("frame");
}

// A shell without window buttons of its own gets the page's, and the title
// bar moves the window.
export function showWindowControls(info: ShellInfo): void {
  if (!info.windowControls || !el.controls.hidden) return;
  el.controls.hidden = false;
  el.titlebar.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || e.detail > 1 || (e.target as Element).closest(".win-controls")) return;
    void call("WindowStartDrag").catch(() => undefined);
  });
  el.titlebar.addEventListener("dblclick", (e) => {
    if ((e.target as Element).closest(".win-controls")) return;
    void call("WindowToggleMaximise").catch(() => undefined);
  });
}

export function setBuildVersion(version: string): void {
  el.build.textContent = `Gilded Herald ${version}`;
}

// ---- Events of the frame -----------------------------------------------

export function subscribeFrameEvents(configUpdated: (status: unknown) => void, telemetry: () => void): void {
  on("config:updated", configUpdated);
  on("update:available", (data) => {
    S.updateAvailable = true;
    S.latestVersion = String(data?.latest?.version ?? "").trim();
    updateButtonsHook(!S.updateInstalling);
    showUpdateAnnouncement();
    toast("warn", "Update available", updateAnnouncement());
  });
  on("update:progress", (data) => {
    const done = Number(data?.done ?? 0);
    const total = Number(data?.total ?? 0);
    const pct = total > 0 && Number.isFinite(done) ? Math.max(0, Math.min(100, Math.floor((done / total) * 100))) : 0;
    setStatus(`Downloading update: ${pct}%`, { update: true });
  });
  on("update:failed", (data) => {
    S.updateInstalling = false;
    const message = String(data?.message ?? "").trim() || "Update installation failed. The current launcher was not changed.";
    setStatus(message, { error: true, update: true });
    toast("error", "Update failed", message);
    updateButtonsHook(S.updateAvailable);
  });
  on("telemetry:updated", () => {
    void refreshServerStatus();
    telemetry();
  });
  on("dialog:selectDirectory", (data) => openFolderDialog(data));
  on("dialog:closed", (data) => {
    if (folderDialog && folderDialog.id === String(data?.requestId ?? "")) closeFolderDialog();
  });
}

export function formatCachedAt(value: string): string {
  return formatDateOr(value, value);
}
