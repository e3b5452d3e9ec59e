// The Hall of Triumph: the leaderboard's top five as a fixed five-row table.

import { call } from "../bridge";
import { DASH, formatDateOr, formatScore, romanRank } from "../logic/format";
import { h } from "./dom";
import type { Screen } from "./shell";

const el = {} as { meta: HTMLElement; fetched: HTMLElement; retry: HTMLButtonElement; body: HTMLTableSectionElement };

function cell(text: string, cls = ""): HTMLTableCellElement {
  return h("td", { class: cls || null, text });
}

export function showLeaderboard(view: any): void {
  const available = !!view?.available;
  const rows: any[] = available && Array.isArray(view?.leaderboard?.topGladiators) ? view.leaderboard.topGladiators.slice(0, 5) : [];
  el.body.replaceChildren();
  for (let i = 0; i < 5; i++) {
    const g = rows[i];
    if (!g) {
      el.body.append(h("tr", { class: "is-empty" }, cell(DASH, "rank"), cell(DASH), cell(DASH), cell(DASH, "num"), cell(DASH, "num"), cell(DASH)));
      continue;
    }
    el.body.append(h("tr", null,
      cell(romanRank(g.rank), "rank"), cell(String(g.name ?? ""), "name"), cell(String(g.classShort ?? "")),
      cell(typeof g.level === "number" ? String(Math.trunc(g.level)) : DASH, "num"), cell(formatScore(g.triumphScore), "num"),
      h("td", null, h("span", { class: `sq sq-${g.isOnline ? "ok" : "neutral"}` }), g.isOnline ? "Online" : "Offline")));
  }
  el.meta.textContent = available ? `Last updated ${formatDateOr(view?.leaderboard?.lastUpdated, DASH)}` : "Leaderboard unavailable";
  const fetched = available && view?.fetchedAt ? `fetched ${formatDateOr(view.fetchedAt, String(view.fetchedAt))}` : "";
  el.fetched.textContent = fetched;
  el.fetched.hidden = !fetched;
  el.retry.hidden = available;
}

export async function loadLeaderboard(refresh = false): Promise<void> {
  try {
    showLeaderboard(await call(refresh ? "RefreshLeaderboard" : "GetLeaderboard"));
  } catch {
    showLeaderboard(null);
  }
}

export const triumphScreen: Screen = {
  route: "triumph",
  build(panel) {
    el.meta = h("p", { class: "meta mono" });
    el.fetched = h("p", { class: "meta mono", hidden: true });
    el.retry = h("button", { type: "button", class: "btn", text: "Retry", hidden: true, onclick: () => void loadLeaderboard(true) });
    el.body = h("tbody");
    const head = h("tr", null, ...["Rank", "Gladiator Name", "Quad-Class Combination", "Level", "Triumph Score", "Status"].map((t, i) =>
      h("th", { scope: "col", class: i === 3 || i === 4 ? "num" : null, text: t })));
    panel.append(
      h("header", { class: "screen-header" }, h("p", { class: "kicker", text: "Leaderboard · Top five" }), h("h1", { class: "screen-heading", tabIndex: -1, text: "Hall of Triumph" }), el.meta, el.fetched),
      h("div", { class: "toolbar" }, el.retry),
      h("div", { class: "plate table-plate" }, h("table", { class: "board" }, h("thead", null, head), el.body)),
    );
    showLeaderboard(null);
  },
};
