// The one place that knows how the page reaches the launcher. In the native
// window the shell injects a message handler and answers through
// window.__heraldBridge; in browser mode calls are POSTed to /api/call and
// events arrive over Server-Sent Events, both carrying the launcher's token
// in the Authorization header (no cookie authorises anything).

import { EventStreamParser } from "./logic/event_stream";

type Envelope = { result?: unknown; error?: string };
type Listener = (data: any) => void;

interface NativeHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { herald?: NativeHandler } };
    __heraldBridge?: { answer(id: number, envelope: Envelope): void; event(name: string, data: unknown): void };
  }
}

export const EVENT_NAMES = [
  "config:updated",
  "patch:started",
  "patch:progress",
  "patch:done",
  "clients:updated",
  "clientini:updated",
  "profiles:updated",
  "update:available",
  "update:progress",
  "update:failed",
  "telemetry:updated",
  "dialog:selectDirectory",
  "dialog:closed",
] as const;

// What a call that could not reach the launcher at all rejects with, in place
// of the browser's "Failed to fetch".
export const LAUNCHER_STOPPED = "The launcher has stopped. Start The Gilded Herald again, then press Reconnect.";

const listeners = new Map<string, Set<Listener>>();
const connectionListeners = new Set<(reachable: boolean) => void>();
let reachable = true;
let closing = false;
const pending = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
let nextId = 1;
let events: AbortController | null = null;

// The launcher opens the page with its token in the address. The page keeps
// it in this tab's session storage (per origin, so no other local server's
// page can read it) and takes it out of the address, so a reload still has it.
const TOKEN_KEY = "herald.token";
const token = ((): string => {
  const fromAddress = new URLSearchParams(location.search).get("token");
  try {
    if (fromAddress) sessionStorage.setItem(TOKEN_KEY, fromAddress);
    return fromAddress ?? sessionStorage.getItem(TOKEN_KEY) ?? "";
  } catch {
    return fromAddress ?? "";
  }
})();
const authorization = (): Record<string, string> => (token ? { Authorization: `Bearer ${token}` } : {});

function dispatch(name: string, data: unknown): void {
  for (const fn of [...(listeners.get(name) ?? [])]) {
    try {
      fn(data);
    } catch (err) {
      console.error(`handler of ${name} failed`, err);
    }
  }
}

function settle(envelope: Envelope | null | undefined, resolve: (v: unknown) => void, reject: (e: Error) => void): void {
  if (envelope && typeof envelope === "object" && "error" in envelope && envelope.error !== undefined) {
    reject(new Error(String(envelope.error)));
  } else {
    resolve(envelope?.result);
  }
}

const native = (): NativeHandler | undefined => window.webkit?.messageHandlers?.herald;

function setReachable(now: boolean): void {
  if (now === reachable || closing) return;
  reachable = now;
  for (const fn of [...connectionListeners]) fn(now);
}

// Tells fn whenever the launcher stops answering (false) and answers again
// (true). Only browser mode can lose the launcher: the native window ends
// with it.
export function onConnection(fn: (reachable: boolean) => void): void {
  connectionListeners.add(fn);
}

// Asks the launcher at this page's address whether it answers this page:
// "up", "stopped" (nothing answers) or "refused" (a launcher answers but not
// this page's token: it was started again, with a new one).
export async function probeLauncher(): Promise<"up" | "stopped" | "refused"> {
  try {
    const res = await fetch("/api/call", {
      method: "POST",
      headers: { "Content-Type": "application/json", ...authorization() },
      body: JSON.stringify({ method: "GetShellInfo", args: [] }),
    });
    return res.status === 403 ? "refused" : "up";
  } catch {
    return "stopped";
  }
}

// Installed before the first call so the native shell can answer it.
window.__heraldBridge = {
  answer(id, envelope) {
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    settle(envelope, waiting.resolve, waiting.reject);
  },
  event(name, data) {
    dispatch(name, data);
  },
};

// Calls a bound operation; a failure rejects with the launcher's error text.
export function call<T = any>(method: string, ...args: unknown[]): Promise<T> {
  const handler = native();
  if (handler) {
    const id = nextId++;
    return new Promise<T>((resolve, reject) => {
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      handler.postMessage(JSON.stringify({ id, method, args }));
    });
  }
  return fetch("/api/call", {
    method: "POST",
    headers: { "Content-Type": "application/json", ...authorization() },
    body: JSON.stringify({ method, args }),
  }).then(async (res) => {
    // 403: a launcher answers, but not this page's token (it was started
    // again): for this page it is gone all the same.
    setReachable(res.status !== 403);
    let body: Envelope;
    try {
      body = await res.json();
    } catch {
      throw new Error(`${method}: the launcher answered ${res.status}`);
    }
    return new Promise<T>((resolve, reject) => settle(body, resolve as (v: unknown) => void, reject));
  }, () => {
    // No answer at all: nothing listens on the launcher's address any more.
    setReachable(false);
    throw new Error(LAUNCHER_STOPPED);
  });
}

function connectEvents(): void {
  if (native() || events) return;
  events = new AbortController();
  void readEvents(events.signal);
}

function dispatchStreamed(name: string, text: string): void {
  if (!(EVENT_NAMES as readonly string[]).includes(name)) return;
  let data: unknown = null;
  try {
    data = JSON.parse(text);
  } catch {
    data = null;
  }
  dispatch(name, data);
}

// Reads the event stream for as long as the page lives, connecting again
// (after a growing pause, like EventSource) whenever it ends or fails.
async function readEvents(signal: AbortSignal): Promise<void> {
  let pause = 500;
  while (!signal.aborted) {
    try {
      const res = await fetch("/api/events", { headers: authorization(), cache: "no-store", signal });
      setReachable(res.status !== 403);
      if (res.ok && res.body) {
        pause = 500;
        const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
        const parser = new EventStreamParser();
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          for (const event of parser.push(value)) dispatchStreamed(event.name, event.data);
        }
      }
    } catch {
      // The launcher went away (it ends every stream when it quits, and then
      // nothing answers) or the page is closing: try again below.
      if (!signal.aborted) setReachable(false);
    }
    if (signal.aborted) return;
    await new Promise((resume) => setTimeout(resume, pause));
    pause = Math.min(pause * 2, 5000);
  }
}

// Subscribes to a launcher event; returns the unsubscribe function.
export function on(name: (typeof EVENT_NAMES)[number], fn: Listener): () => void {
  connectEvents();
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  set.add(fn);
  return () => set!.delete(fn);
}

// Ends every subscription (the page is going away).
export function closeEvents(): void {
  closing = true;
  listeners.clear();
  events?.abort();
  events = null;
}

// The token is in session storage once the page loaded: keep it out of the
// history and the address bar.
export function dropToken(): void {
  if (new URLSearchParams(location.search).has("token")) {
    history.replaceState(null, "", location.pathname + location.hash);
  }
}

export interface ShellInfo {
  kind: "window" | "app-window" | "browser";
  windowControls: boolean;
  // The system the launcher runs on ("linux", "windows"; "" when unknown).
  system: string;
}

export async function shellInfo(): Promise<ShellInfo> {
  try {
    const info = await call<ShellInfo>("GetShellInfo");
    return { kind: info?.kind ?? "browser", windowControls: !!info?.windowControls, system: typeof info?.system === "string" ? info.system : "" };
  } catch {
    return { kind: "browser", windowControls: false, system: "" };
  }
}
