// Formatting of sizes, times, percentages and leaderboard cells.

export const DASH = "—";

// A byte count for people: binary units, one decimal from KiB on.
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return DASH;
  const units = ["B", "KiB", "MiB", "GiB", "TiB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${Math.floor(value)} B` : `${value.toFixed(1)} ${units[unit]}`;
}

// Whole percentage of done over total, rounded down; 0 when total is not positive.
export function wholePercent(done: number, total: number): number {
  if (!(total > 0) || !Number.isFinite(done)) return 0;
  return Math.max(0, Math.min(100, Math.floor((done / total) * 100)));
}

// A date from a date-time text, a number (milliseconds above 10^12, seconds
// otherwise) or an object with seconds and optional nanos; null otherwise.
export function parseDate(value: unknown): Date | null {
  let ms: number;
  if (typeof value === "string") {
    if (value.trim() === "") return null;
    ms = Date.parse(value);
  } else if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    ms = value > 1e12 ? value : value * 1000;
  } else if (value && typeof value === "object" && typeof (value as { seconds?: unknown }).seconds === "number") {
    const v = value as { seconds: number; nanos?: unknown };
    const nanos = typeof v.nanos === "number" ? v.nanos : 0;
    ms = v.seconds * 1000 + nanos / 1e6;
  } else {
    return null;
  }
  if (!Number.isFinite(ms)) return null;
  const d = new Date(ms);
  return Number.isNaN(d.getTime()) ? null : d;
}

const pad = (n: number) => String(n).padStart(2, "0");

// Local date and time as 2025-03-01 14:05.
export function localDateTime(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// A value as local date and time, or `fallback` when it is not a date.
export function formatDateOr(value: unknown, fallback: string): string {
  const d = parseDate(value);
  return d ? localDateTime(d) : fallback;
}

// Running time of a client since `startedAt`: 2h 5m, 4m 12s or 37s.
export function formatRunningTime(startedAt: unknown, nowMs: number): string {
  const d = parseDate(startedAt);
  if (!d) return DASH;
  const total = Math.max(0, Math.floor((nowMs - d.getTime()) / 1000));
  if (total >= 3600) return `${Math.floor(total / 3600)}h ${Math.floor((total % 3600) / 60)}m`;
  if (total >= 60) return `${Math.floor(total / 60)}m ${total % 60}s`;
  return `${total}s`;
}

const ROMAN = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"];

export function romanRank(rank: unknown): string {
  return typeof rank === "number" && Number.isInteger(rank) && rank >= 1 && rank <= 10 ? ROMAN[rank - 1] : DASH;
}

export function formatScore(score: unknown): string {
  if (typeof score !== "number" || !Number.isFinite(score) || score < 0 || score > 1e9) return DASH;
  const whole = Math.trunc(score);
  return `${String(whole).replace(/\B(?=(\d{3})+(?!\d))/g, ",")} pts`;
}

// A progress bar's fill width (percent, one decimal) and accessible value (whole percent).
export function progressFigures(fraction: number): { width: string; value: number } {
  const f = Number.isFinite(fraction) ? Math.max(0, Math.min(1, fraction)) : 0;
  const pct = f * 100;
  return { width: `${Math.round(pct * 10) / 10}%`, value: Math.round(pct) };
}

// A value is a usable link when it is an absolute http or https address.
export function usableLink(value: unknown): boolean {
  if (typeof value !== "string" || value.trim() === "") return false;
  try {
    const u = new URL(value.trim());
    return u.protocol === "http:" || u.protocol === "https:";
  } catch {
    return false;
  }
}

// A folder path split for display: the head, cut in the middle of the path
// when there is no room, and the tail that always shows whole (its last
// folder name with the separator before it, at most 32 characters), since
// the end is what tells two client folders apart.
export function pathHeadAndTail(path: string): [string, string] {
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  let at = cut > 0 ? cut : 0;
  if (trimmed.length - at > 32) at = trimmed.length - 32;
  return [path.slice(0, at), path.slice(at)];
}
