import { describe, expect, it } from "vitest";
import { formatBytes, formatDateOr, formatRunningTime, formatScore, parseDate, pathHeadAndTail, progressFigures, romanRank, usableLink, wholePercent } from "../src/logic/format";
import { parseRoute, routeForKey } from "../src/logic/routes";
import { TipRotation } from "../src/logic/tips";

describe("sizes and percentages", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KiB"],
    [1536, "1.5 KiB"],
    [5 * 1024 * 1024 + 512 * 1024, "5.5 MiB"],
    [3 * 1024 ** 3, "3.0 GiB"],
    [-1, "—"],
    [Number.NaN, "—"],
  ])("formatBytes(%s) = %s", (n, want) => expect(formatBytes(n)).toBe(want));

  it.each([
    [50, 100, 50],
    [999, 1000, 99],
    [5, 0, 0],
    [5, -1, 0],
    [150, 100, 100],
  ])("wholePercent(%s, %s) = %s", (done, total, want) => expect(wholePercent(done, total)).toBe(want));

  it.each([
    [0, "0%", 0],
    [0.12345, "12.3%", 12],
    [1, "100%", 100],
    [2, "100%", 100],
  ])("progressFigures(%s)", (f, width, value) => expect(progressFigures(f)).toEqual({ width, value }));
});

describe("times", () => {
  const start = Date.parse("2026-01-01T00:00:00Z");
  it.each([
    [37, "37s"],
    [252, "4m 12s"],
    [2 * 3600 + 5 * 60 + 59, "2h 5m"],
    [0, "0s"],
  ])("running %i s shows %s", (s, want) => expect(formatRunningTime("2026-01-01T00:00:00Z", start + s * 1000)).toBe(want));

  it("shows a dash for a start time that is not a date", () => expect(formatRunningTime("soon", start)).toBe("—"));

  it.each([
    ["2026-01-01T00:00:00Z", start],
    [1767225600, start],
    [1767225600000, start],
    [{ seconds: 1767225600, nanos: 5e8 }, start + 500],
    ["", null],
    ["not a date", null],
    [true, null],
    [{ nanos: 1 }, null],
  ])("parseDate(%j)", (v, want) => expect(parseDate(v)?.getTime() ?? null).toBe(want));

  it("falls back for values that are not dates", () => expect(formatDateOr("garbage", "raw")).toBe("raw"));
});

describe("leaderboard cells", () => {
  it.each([
    [1, "I"], [4, "IV"], [9, "IX"], [10, "X"], [11, "—"], [0, "—"], [2.5, "—"], ["3", "—"],
  ])("romanRank(%j) = %s", (r, want) => expect(romanRank(r)).toBe(want));

  it.each([
    [1234567, "1,234,567 pts"], [1234.9, "1,234 pts"], [0, "0 pts"], [1e9, "1,000,000,000 pts"], [1e9 + 1, "—"], [-1, "—"], [Infinity, "—"], ["5", "—"],
  ])("formatScore(%j) = %s", (s, want) => expect(formatScore(s)).toBe(want));
});

describe("links and routes", () => {
  it.each([
    ["https://x.example", true], ["http://127.0.0.1:8/a", true], ["mailto:a@b", false], ["ftp://x", false], ["/relative", false], ["", false], [null, false],
  ])("usableLink(%j) = %s", (v, want) => expect(usableLink(v)).toBe(want));

  it.each([
    ["#TRIUMPH ", "triumph"], ["#TRIUMPH%20", "triumph"], ["#%E0", "arena"], ["armory", "armory"], ["#nowhere", "arena"], ["", "arena"], [null, "arena"],
  ])("parseRoute(%j) = %s", (v, want) => expect(parseRoute(v)).toBe(want));

  it.each([
    ["arena", "ArrowDown", "chronicles"], ["arena", "ArrowUp", "armory"], ["armory", "ArrowRight", "arena"], ["triumph", "ArrowLeft", "chronicles"],
    ["triumph", "Home", "arena"], ["chronicles", "End", "armory"], ["arena", "Enter", null],
  ] as const)("from %s, %s goes to %s", (from, key, want) => expect(routeForKey(from, key)).toBe(want));
});

describe("tip rotation", () => {
  it("shows an announcement for two turns, then tips in a loop", () => {
    const t = new TipRotation();
    t.tips = ["one", "two"];
    t.announcement = "Games tonight";
    const seen = [];
    for (let i = 0; i < 5; i++) {
      seen.push(t.text());
      t.advance();
    }
    expect(seen).toEqual(["ANNOUNCEMENT: Games tonight", "ANNOUNCEMENT: Games tonight", "TIP: one", "TIP: two", "TIP: one"]);
  });

  it("never shows an announcement that arrives after the first tip turn", () => {
    const t = new TipRotation();
    t.tips = ["one"];
    t.advance();
    t.announcement = "Late";
    expect(t.text()).toBe("TIP: one");
  });

  it("is empty without tips or announcement", () => expect(new TipRotation().text()).toBe(""));
});

describe("folder paths keep their end", () => {
  it.each([
    ["/home/you/.wine/drive_c/EverQuest", ["/home/you/.wine/drive_c", "/EverQuest"]],
    ["C:\\Games\\EverQuest RoF2", ["C:\\Games", "\\EverQuest RoF2"]],
    ["/home/you/EverQuest/", ["/home/you", "/EverQuest/"]],
    ["EverQuest", ["", "EverQuest"]],
    ["/EverQuest", ["", "/EverQuest"]],
    ["", ["", ""]],
    // A last name longer than the tail keeps its own last 32 characters.
    [`/games/${"x".repeat(40)}`, [`/games/${"x".repeat(8)}`, "x".repeat(32)]],
  ])("%s", (path, want) => {
    expect(pathHeadAndTail(path)).toEqual(want);
    expect(pathHeadAndTail(path).join("")).toBe(path);
  });
});
