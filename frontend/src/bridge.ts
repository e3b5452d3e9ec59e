// The one place that knows how the page reaches the launcher. In the native
// window the shell injects a message handler and answers through
// window.__heraldBridge; in browser mode calls are POSTed to /api/call and
// events arrive over Server-Sent Events.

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
  "clients:warning",
  "clientini:updated",
  "profiles:updated",
  "update:available",
  "update:progress",
  "update:failed",
  "telemetry:updated",
  "dialog:selectDirectory",
  "dialog:closed",
] as const;

const listeners = new Map<string, Set<Listener>>();
const pending = new Map<number, { resolve(v: unknown): void; reject(e: Error): void }>();
let nextId = 1;
let source: EventSource | null = null;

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
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ method, args }),
  }).then(async (res) => {
    let body: Envelope;
    try {
      body = await res.json();
    } catch {
      throw new Error(`${method}: the launcher answered ${res.status}`);
    }
    return new Promise<T>((resolve, reject) => settle(body, resolve as (v: unknown) => void, reject));
  });
}

function connectEvents(): void {
  if (native() || source) return;
  source = new EventSource("/api/events");
  for (const name of EVENT_NAMES) {
    source.addEventListener(name, (e) => {
      let data: unknown = null;
      try {
        data = JSON.parse((e as MessageEvent).data);
      } catch {
        data = null;
      }
      dispatch(name, data);
    });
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
  listeners.clear();
  source?.close();
  source = null;
}

// The token in the address has done its work once the page loaded (the
// session cookie is set): keep it out of the history and the address bar.
export function dropToken(): void {
  if (new URLSearchParams(location.search).has("token")) {
    history.replaceState(null, "", location.pathname + location.hash);
  }
}

export interface ShellInfo {
  kind: "window" | "app-window" | "browser";
  windowControls: boolean;
}

export async function shellInfo(): Promise<ShellInfo> {
  try {
    const info = await call<ShellInfo>("GetShellInfo");
    return { kind: info?.kind ?? "browser", windowControls: !!info?.windowControls };
  } catch {
    return { kind: "browser", windowControls: false };
  }
}
