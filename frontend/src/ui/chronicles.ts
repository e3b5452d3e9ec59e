// Chronicles: the patch notes split into releases, rendered from a safe
// Markdown subset, with search.

import { call } from "../bridge";
import { entryCount, matchesSearch, normaliseSearch, splitReleases, type Release } from "../logic/changelog";
import { containsHighlight, foldEntry, highlight, parseMarkdown, splitTag, type Block, type Inline } from "../logic/markdown";
import { h } from "./dom";
import { openExternal, type Screen } from "./shell";

const el = {} as { meta: HTMLElement; search: HTMLInputElement; retry: HTMLButtonElement; list: HTMLElement };
let releases: Release[] = [];

function marked(text: string, query: string, into: Node[] = []): Node[] {
  for (const seg of highlight(text, query)) into.push(seg.mark ? h("mark", { text: seg.s }) : document.createTextNode(seg.s));
  return into;
}

function inline(pieces: Inline[], query: string): Node[] {
  const out: Node[] = [];
  for (const p of pieces) {
    if (p.t === "text") marked(p.s, query, out);
    else if (p.t === "strong") out.push(h("strong", null, ...marked(p.s, query)));
    else if (p.t === "em") out.push(h("em", null, ...marked(p.s, query)));
    else if (p.t === "code") out.push(h("code", { text: p.s }));
    else out.push(h("a", { href: p.href, text: p.s, rel: "noreferrer", "data-external": "1" }));
  }
  return out;
}

function listItem(item: Inline[], query: string): HTMLLIElement {
  const { head, details } = foldEntry(item);
  const { tag, rest } = splitTag(head);
  const li = h("li", null, tag ? h("span", { class: "tag", text: tag }) : null, ...inline(rest, query));
  if (details) {
    li.append(h("details", { class: "entry-details", open: containsHighlight(details, query) }, h("summary", { text: "Details" }), ...inline(details, query)));
  }
  return li;
}

function block(b: Block, query: string): HTMLElement {
  switch (b.t) {
    case "code":
      return h("pre", { class: "code" }, h("code", { text: b.lines.join("\n") }));
    case "heading":
      return h(`h${b.level + 2}` as "h3", { class: "md-heading" }, ...inline(b.inl, query));
    case "rule":
      return h("hr");
    case "list":
      return h(b.ordered ? "ol" : "ul", { class: "md-list" }, ...b.items.map((item) => listItem(item, query)));
    default:
      return h("p", null, ...inline(b.inl, query));
  }
}

function render(): void {
  const query = normaliseSearch(el.search.value);
  const matching = releases.filter((r) => matchesSearch(r, query));
  el.list.replaceChildren();
  if (releases.length === 0) {
    // Nothing to search in: a search is not what found nothing.
    el.list.append(h("p", { class: "empty", text: "No patch notes yet." }));
    return;
  }
  if (matching.length === 0) {
    el.list.append(h("p", { class: "empty", text: "No entries match" }));
    return;
  }
  matching.forEach((r, i) => {
    el.list.append(h("details", { class: "release", open: query !== "" || i === 0 },
      h("summary", { class: "release-summary" },
        h("span", { class: "release-version", text: r.version }),
        r.title ? h("span", { class: "release-title", text: r.title }) : null,
        h("span", { class: "release-date", text: r.date }),
        h("span", { class: "release-count", text: entryCount(r.entries) })),
      h("div", { class: "release-body" }, ...parseMarkdown(r.body).map((b) => block(b, query)))));
  });
}

export function showChangelog(view: any): void {
  releases = splitReleases(String(view?.markdown ?? ""));
  const source = String(view?.source ?? "");
  let meta = `Source: ${source}`;
  if (view?.fetchedAt) meta += ` · ${view.fetchedAt}`;
  if (view?.message) meta += ` · ${view.message}`;
  el.meta.textContent = meta;
  el.retry.hidden = source === "remote";
  render();
}

export async function loadChangelog(refresh = false): Promise<void> {
  try {
    showChangelog(await call(refresh ? "RefreshChangelog" : "GetChangelog"));
  } catch (err) {
    showChangelog({ markdown: "", source: "none", message: err instanceof Error ? err.message : String(err) });
  }
}

export const chroniclesScreen: Screen = {
  route: "chronicles",
  build(panel) {
    el.meta = h("p", { class: "meta mono" });
    el.search = h("input", { type: "search", class: "field-input search", placeholder: "Search patch notes", "aria-label": "Search patch notes", oninput: render });
    el.retry = h("button", { type: "button", class: "btn", text: "Retry", hidden: true, onclick: () => void loadChangelog(true) });
    el.list = h("div", { class: "releases" });
    el.list.addEventListener("click", (e) => {
      const a = (e.target as Element).closest("a[data-external]");
      if (!a) return;
      e.preventDefault();
      void openExternal(a.getAttribute("href") ?? "");
    });
    panel.append(
      h("header", { class: "screen-header" }, h("p", { class: "kicker", text: "Decrees · Patch notes" }), h("h1", { class: "screen-heading", tabIndex: -1, text: "Chronicles" }), el.meta),
      h("div", { class: "toolbar" }, el.search, el.retry),
      el.list,
    );
    render();
  },
};
