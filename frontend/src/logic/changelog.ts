// Splits the changelog's Markdown into releases and searches them.

export interface Release {
  version: string;
  date: string;
  title: string;
  entries: number;
  body: string;
}

const UPDATE_FORM = /^#\s+update\s+(\[[^\]\s]+\]|[^\s\]]+)(?:\s*\(([^)]*)\))?\s*:?\s*(.*)$/i;
const RELEASE_FORM = /^##\s+\[?(.+?)\]?(?:\s*[-–—]\s*(\S.*))?\s*$/;
const RELEASE_DATE_LINE = /^\*Release Date:[ \t]*(.*?)\*[ \t]*$/m;
const CUT = /^#{1,2}\s/;
const ENTRY = /^\s*[-*]\s/;

function headingRelease(heading: string, body: string): Omit<Release, "entries" | "body"> | null {
  const update = UPDATE_FORM.exec(heading);
  if (update) {
    let version = update[1];
    version = version.startsWith("[") ? version.slice(1, -1) : version.replace(/:$/, "");
    const dated = RELEASE_DATE_LINE.exec(body);
    return { version, date: dated ? dated[1] : (update[2] ?? ""), title: update[3] ?? "" };
  }
  const release = RELEASE_FORM.exec(heading);
  if (release) return { version: release[1], date: release[2] ?? "", title: "" };
  return null;
}

export function splitReleases(markdown: string): Release[] {
  const lines = (markdown ?? "").replace(/\r\n/g, "\n").split("\n");
  const pieces: string[][] = [];
  let current: string[] | null = null;
  for (const line of lines) {
    if (CUT.test(line)) {
      current = [line];
      pieces.push(current);
    } else if (current) {
      current.push(line);
    }
  }
  const releases: Release[] = [];
  for (const [heading, ...rest] of pieces) {
    const body = rest.join("\n");
    const head = headingRelease(heading, body);
    if (!head) continue;
    releases.push({
      version: head.version.trim(),
      date: head.date.trim(),
      title: head.title.trim(),
      entries: rest.filter((l) => ENTRY.test(l)).length,
      body,
    });
  }
  return releases;
}

export function normaliseSearch(text: string): string {
  return (text ?? "").trim().toLowerCase();
}

// Whether a release matches a normalised search text (empty matches all).
export function matchesSearch(r: Release, query: string): boolean {
  if (!query) return true;
  return `${r.version} ${r.date} ${r.title}\n${r.body}`.toLowerCase().includes(query);
}

export function entryCount(n: number): string {
  return n === 1 ? "1 entry" : `${n} entries`;
}
