// A small, safe Markdown subset parsed into a structure; the page builds
// every element from it, so no HTML in the text is ever interpreted.

export type Inline =
  | { t: "text"; s: string }
  | { t: "strong"; s: string }
  | { t: "em"; s: string }
  | { t: "code"; s: string }
  | { t: "link"; s: string; href: string };

export type Block =
  | { t: "code"; lines: string[] }
  | { t: "heading"; level: number; inl: Inline[] }
  | { t: "rule" }
  | { t: "list"; ordered: boolean; items: Inline[][] }
  | { t: "para"; inl: Inline[] };

const HEADING = /^(#{1,3})\s+(\S.*)$/;
const RULE = /^ {0,3}([-*_])(?:\1){2,} *$/;
const ITEM = /^ {0,2}([-*]|\d+\.)\s+(\S.*)$/;
const MAX_ADDRESS = 2048;

function pushText(out: Inline[], s: string): void {
  const last = out[out.length - 1];
  if (last && last.t === "text") last.s += s;
  else out.push({ t: "text", s });
}

// The address of a link starting after "](", or null; returns the index after ")".
function linkAddress(text: string, from: number): { href: string; end: number } | null {
  let depth = 0;
  for (let i = from; i < text.length; i++) {
    const c = text[i];
    if (c === "(") {
      if (++depth > 2) return null;
    } else if (c === ")") {
      if (depth === 0) {
        const href = text.slice(from, i);
        if (href.length < 1 || href.length > MAX_ADDRESS || !/^https?:\/\//i.test(href)) return null;
        return { href, end: i + 1 };
      }
      depth--;
    }
  }
  return null;
}

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === "*" && text[i + 1] === "*") {
      const close = text.indexOf("**", i + 2);
      if (close > i + 2) {
        out.push({ t: "strong", s: text.slice(i + 2, close) });
        i = close + 2;
      } else {
        pushText(out, "**");
        i += 2;
      }
    } else if (c === "`") {
      const close = text.indexOf("`", i + 1);
      if (close > i + 1) {
        out.push({ t: "code", s: text.slice(i + 1, close) });
        i = close + 1;
      } else {
        pushText(out, c);
        i++;
      }
    } else if (c === "*") {
      const close = text.indexOf("*", i + 1);
      if (close > i + 1) {
        out.push({ t: "em", s: text.slice(i + 1, close) });
        i = close + 1;
      } else {
        pushText(out, c);
        i++;
      }
    } else if (c === "[") {
      const close = text.indexOf("]", i + 1);
      const label = close > i ? text.slice(i + 1, close) : "";
      const addr = close > i && !label.includes("[") && text[close + 1] === "(" ? linkAddress(text, close + 2) : null;
      if (addr) {
        out.push({ t: "link", s: label, href: addr.href });
        i = addr.end;
      } else {
        pushText(out, c);
        i++;
      }
    } else {
      let j = i + 1;
      while (j < text.length && !"*`[".includes(text[j])) j++;
      pushText(out, text.slice(i, j));
      i = j;
    }
  }
  return out;
}

export function parseMarkdown(source: string): Block[] {
  const blocks: Block[] = [];
  let list: Extract<Block, { t: "list" }> | null = null;
  let code: Extract<Block, { t: "code" }> | null = null;
  for (const line of (source ?? "").replace(/\r/g, "").split("\n")) {
    if (line.startsWith("```")) {
      list = null;
      if (code) {
        code = null;
      } else {
        code = { t: "code", lines: [] };
        blocks.push(code);
      }
      continue;
    }
    if (code) {
      code.lines.push(line);
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      list = null;
      blocks.push({ t: "heading", level: heading[1].length, inl: parseInline(heading[2]) });
      continue;
    }
    if (RULE.test(line)) {
      list = null;
      blocks.push({ t: "rule" });
      continue;
    }
    const item = ITEM.exec(line);
    if (item) {
      const ordered = /\d/.test(item[1]);
      if (!list || list.ordered !== ordered) {
        list = { t: "list", ordered, items: [] };
        blocks.push(list);
      }
      list.items.push(parseInline(item[2]));
      continue;
    }
    list = null;
    if (line.trim() !== "") blocks.push({ t: "para", inl: parseInline(line) });
  }
  return blocks;
}

// A list item's leading bracketed tag, taken off its first text piece.
export function splitTag(item: Inline[]): { tag: string | null; rest: Inline[] } {
  const first = item[0];
  if (!first || first.t !== "text") return { tag: null, rest: item };
  const m = /^\[([^\]\n]{1,24})\][ \t]*/.exec(first.s);
  if (!m) return { tag: null, rest: item };
  const remaining = first.s.slice(m[0].length);
  const rest = remaining ? [{ t: "text" as const, s: remaining }, ...item.slice(1)] : item.slice(1);
  return { tag: m[1], rest };
}

export const FOLD_MIN_LENGTH = 240;
const FOLD_MIN_REST = 80;

// Folds a long list item after its first sentence: `head` stays visible and
// `details` moves under a disclosure; details is null when the item stays whole.
export function foldEntry(item: Inline[]): { head: Inline[]; details: Inline[] | null } {
  const total = item.reduce((n, piece) => n + piece.s.length, 0);
  if (total < FOLD_MIN_LENGTH) return { head: item, details: null };
  let pos = 0;
  for (let k = 0; k < item.length; k++) {
    const piece = item[k];
    if (piece.t === "text") {
      for (let i = 0; i < piece.s.length; i++) {
        const c = piece.s[i];
        const at = pos + i;
        const sentence = ".!?".includes(c) && at >= 12;
        const clause = ":;".includes(c) && at >= 160;
        const next = piece.s[i + 1];
        if ((sentence || clause) && (next === undefined || /\s/.test(next))) {
          if (total - (at + 1) < FOLD_MIN_REST) return { head: item, details: null };
          const before = piece.s.slice(0, i + 1);
          const after = piece.s.slice(i + 1).replace(/^\s+/, "");
          const head = [...item.slice(0, k), { t: "text" as const, s: before }];
          const details = [...(after ? [{ t: "text" as const, s: after }] : []), ...item.slice(k + 1)];
          return { head, details };
        }
      }
    }
    pos += piece.s.length;
  }
  return { head: item, details: null };
}

// Text cut into plain and marked segments around every case-insensitive
// occurrence of `query` (already lower-cased).
export function highlight(text: string, query: string): { s: string; mark: boolean }[] {
  if (!query) return [{ s: text, mark: false }];
  const out: { s: string; mark: boolean }[] = [];
  const lower = text.toLowerCase();
  let i = 0;
  for (let at = lower.indexOf(query); at !== -1; at = lower.indexOf(query, i)) {
    if (at > i) out.push({ s: text.slice(i, at), mark: false });
    out.push({ s: text.slice(at, at + query.length), mark: true });
    i = at + query.length;
  }
  if (i < text.length || out.length === 0) out.push({ s: text.slice(i), mark: false });
  return out;
}

// Whether any searchable text (not code, not link text) contains `query`.
export function containsHighlight(pieces: Inline[], query: string): boolean {
  return !!query && pieces.some((p) => (p.t === "text" || p.t === "strong" || p.t === "em") && p.s.toLowerCase().includes(query));
}
