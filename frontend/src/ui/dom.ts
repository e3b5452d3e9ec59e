// A tiny element builder: every element of the page is made here, with text
// set as text, never as HTML.

type Child = Node | string | number | null | undefined | false;
type Props = Record<string, unknown>;

export function h<K extends keyof HTMLElementTagNameMap>(tag: K, props?: Props | null, ...children: Child[]): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (props) {
    for (const [key, value] of Object.entries(props)) {
      if (value === undefined || value === null || value === false) continue;
      if (key.startsWith("on") && typeof value === "function") {
        el.addEventListener(key.slice(2).toLowerCase(), value as EventListener);
      } else if (key === "class") {
        el.className = String(value);
      } else if (key === "text") {
        el.textContent = String(value);
      } else if (key in el && !key.includes("-")) {
        (el as unknown as Record<string, unknown>)[key] = value;
      } else {
        el.setAttribute(key, value === true ? "" : String(value));
      }
    }
  }
  append(el, children);
  return el;
}

export function append(el: Element, children: Child[]): void {
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    el.append(typeof c === "number" ? String(c) : c);
  }
}

// An SVG icon from a path list (24 × 24 box, stroked).
export function icon(paths: string, cls = "icon"): SVGSVGElement {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("class", cls);
  svg.setAttribute("aria-hidden", "true");
  for (const d of paths.split("|")) {
    const p = document.createElementNS(ns, "path");
    p.setAttribute("d", d);
    svg.append(p);
  }
  return svg;
}

export const ICONS = {
  arena: "M5 19 19 5|M14 5h5v5|M5 5l6 6|M13 13l6 6|M16 19h3v-3",
  chronicles: "M6 3h9l4 4v14H6z|M14 3v5h5|M9 12h7|M9 16h7",
  triumph: "M8 4h8v5a4 4 0 0 1-8 0z|M8 6H5a3 3 0 0 0 3 4|M16 6h3a3 3 0 0 1-3 4|M12 13v4|M8 20h8",
  armory: "M12 3 19 6v6c0 4-3 7-7 9-4-2-7-5-7-9V6z|M9 12l2 2 4-4",
  account: "M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8z|M4 21c1-4 4-6 8-6s7 2 8 6",
  minimise: "M6 12h12",
  maximise: "M6 6h12v12H6z",
  close: "M6 6l12 12|M18 6 6 18",
  external: "M14 4h6v6|M20 4l-9 9|M18 14v6H4V6h6",
} as const;

export const reducedMotion = (): boolean => matchMedia("(prefers-reduced-motion: reduce)").matches;

// A result line under a control: what happened, coloured by how it went
// (a success and a failure never look alike).
export function showResult(el: HTMLElement, text: string, tone: "ok" | "error" | "" = ""): void {
  el.textContent = text;
  el.classList.toggle("is-ok", tone === "ok");
  el.classList.toggle("is-error", tone === "error");
}

export function setSquare(el: Element, tone: string): void {
  el.className = `sq sq-${tone}`;
}

// The click handler of a button that calls the launcher: the button takes no
// press from the click until the call answers, and shows itself busy
// meanwhile (its disabled state stays the page's). The later clicks of a
// double click are no presses at all: a button that turned into its opposite
// (PATCH into CANCEL PATCH) or launches per press must not take them.
export function pressOnce(handler: () => Promise<unknown> | unknown): (ev: Event) => void {
  return (ev) => {
    const button = ev.currentTarget as HTMLButtonElement | null;
    if (!button || button.dataset.pending || (ev as MouseEvent).detail > 1) return;
    button.dataset.pending = "true";
    button.setAttribute("aria-busy", "true");
    void Promise.resolve()
      .then(handler)
      .catch((err) => console.error("a button's call failed", err))
      .finally(() => {
        button.removeAttribute("aria-busy");
        delete button.dataset.pending;
      });
  };
}
