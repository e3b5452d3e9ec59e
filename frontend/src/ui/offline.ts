// Browser mode: the notice shown while the launcher does not answer, with a
// Reconnect button. The page is loaded afresh once the launcher answers it
// again, so everything it shows is read anew.

import { LAUNCHER_STOPPED, onConnection, probeLauncher } from "../bridge";
import { h } from "./dom";

const STILL_STOPPED = "The launcher still does not answer. Start The Gilded Herald again, then press Reconnect.";
const RESTARTED = "The launcher was started again and no longer answers this page. Use the page it opened, or the address it printed.";

let notice: HTMLDialogElement | null = null;

function show(): void {
  if (notice) return;
  const text = h("p", { class: "modal-text", id: "offline-text", text: LAUNCHER_STOPPED });
  const reconnect = h("button", { type: "button", class: "btn btn-primary", text: "Reconnect" });
  reconnect.addEventListener("click", async () => {
    reconnect.disabled = true;
    reconnect.setAttribute("aria-busy", "true");
    const answer = await probeLauncher();
    if (answer === "up") {
      location.reload();
      return;
    }
    text.textContent = answer === "refused" ? RESTARTED : STILL_STOPPED;
    reconnect.disabled = false;
    reconnect.removeAttribute("aria-busy");
  });
  notice = h("dialog", { class: "modal offline", role: "alertdialog", "aria-labelledby": "offline-title", "aria-describedby": "offline-text" },
    h("h2", { class: "modal-title", id: "offline-title", text: "The launcher has stopped" }), text, h("div", { class: "modal-actions" }, reconnect));
  // Nothing behind the notice works without the launcher: Escape keeps it.
  notice.addEventListener("cancel", (e) => e.preventDefault());
  document.body.append(notice);
  notice.showModal();
  reconnect.focus();
}

export function watchConnection(): void {
  onConnection((reachable) => {
    if (!reachable) show();
    else if (notice) location.reload();
  });
}
