// The browser-mode page: calls bound operations through the bridge and lists
// the events the launcher sends. The session cookie set by the page load
// authorises every request.

// The token in the address has done its work once the page loaded (the cookie
// is set): keep it out of the history and of anything copied from the bar.
if (new URLSearchParams(location.search).has("token")) history.replaceState(null, "", "/");

async function call(method, ...args) {
  const res = await fetch("/api/call", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ method, args }),
  });
  const body = await res.json();
  if ("error" in body) throw new Error(body.error);
  return body.result;
}

function show(list, entries) {
  list.replaceChildren();
  for (const [key, value] of entries) {
    const dt = document.createElement("dt");
    dt.textContent = key;
    const dd = document.createElement("dd");
    dd.textContent = JSON.stringify(value);
    list.append(dt, dd);
  }
}

async function load() {
  document.getElementById("version").textContent = await call("GetVersion");
  try {
    show(document.getElementById("settings"), Object.entries(await call("GetSettings")));
  } catch (err) {
    const p = document.getElementById("settings-error");
    p.textContent = err.message;
    p.hidden = false;
  }
}

function listen() {
  const events = new EventSource("/api/events");
  const list = document.getElementById("events");
  const names = ["config:updated", "patch:started", "patch:progress", "patch:done",
    "clients:updated", "clients:warning", "clientini:updated", "profiles:updated",
    "update:available", "update:progress", "update:failed", "telemetry:updated"];
  for (const name of names) {
    events.addEventListener(name, (e) => {
      const li = document.createElement("li");
      li.textContent = `${name} ${e.data}`;
      list.prepend(li);
    });
  }
}

load();
listen();
