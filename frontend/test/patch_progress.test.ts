import { describe, expect, it } from "vitest";
import { amountOf, duration, PatchProgress, speed } from "../src/logic/patch_progress";

const MB = 1e6;

describe("player words", () => {
  it.each([
    { done: 420 * MB, total: 759 * MB, want: "420 of 759 MB" },
    { done: 1.25 * MB, total: 3.5 * MB, want: "1.3 of 3.5 MB" },
    { done: 12_000, total: 640_000, want: "12 of 640 KB" },
    { done: 1.2e9, total: 2.5e9, want: "1.2 of 2.5 GB" },
    { done: 900 * MB, total: 800 * MB, want: "800 of 800 MB" },
    { done: 3, total: 4, want: "3 of 4 bytes" },
  ])("amount $want", ({ done, total, want }) => expect(amountOf(done, total)).toBe(want));

  it.each([
    { rate: 12.4 * MB, want: "12 MB/s" },
    { rate: 2.26 * MB, want: "2.3 MB/s" },
    { rate: 480_000, want: "480 KB/s" },
    { rate: 200, want: "1 KB/s" },
  ])("speed $want", ({ rate, want }) => expect(speed(rate)).toBe(want));

  it.each([
    { s: 0.2, want: "1 s" },
    { s: 7.1, want: "8 s" },
    { s: 27, want: "30 s" },
    { s: 95, want: "2 min" },
    { s: 3 * 3600 + 20 * 60, want: "3 h 20 min" },
    { s: Infinity, want: "a while" },
  ])("time left $want", ({ s, want }) => expect(duration(s)).toBe(want));
});

// A whole patch as the engine reports it, fed at 100 ms steps.
function run(events: Array<[string, string, number, number]>, stepMs = 100) {
  const p = new PatchProgress();
  return events.map(([phase, path, done, total], i) => p.update({ phase, path, done, total }, i * stepMs));
}

describe("PatchProgress", () => {
  it("says what happens in player words and never moves the bar back", () => {
    const views = run([
      ["downloading", "", 0, 100 * MB],
      ["downloading", "maps/zone66.txt", 50 * MB, 100 * MB],
      ["downloading", "maps/zone66.txt", 100 * MB, 100 * MB],
      ["placing", "", 0, 4],
      ["placing", "a", 0, 4],
      ["verifying", "a", 0, 0],
      ["placing", "a", 1, 4],
      ["placing", "d", 4, 4],
      ["hashing", "a", 0, 2],
      ["hashing", "b", 1, 2],
    ]);
    expect(views.map((v) => v.text)).toEqual([
      "Downloading 0 of 100 MB",
      "Downloading 50 of 100 MB",
      "Downloading 100 of 100 MB",
      "Installing files 0 of 4",
      "Installing files 0 of 4",
      "Installing files 0 of 4", // a file's check keeps the sentence
      "Installing files 1 of 4",
      "Installing files 4 of 4",
      "Checking files 1 of 2",
      "Checking files 2 of 2",
    ]);
    const bars = views.map((v) => v.fraction);
    for (let i = 1; i < bars.length; i++) expect(bars[i]).toBeGreaterThanOrEqual(bars[i - 1]);
    expect(bars[2]).toBeCloseTo(0.8);
    expect(bars[5]).toBe(bars[4]);
    expect(bars[9]).toBeCloseTo(0.975);
  });

  it("gives a patch without downloads the whole bar", () => {
    const views = run([
      ["downloading", "", 0, 0],
      ["placing", "", 0, 2],
      ["placing", "a", 1, 2],
    ]);
    expect(views[0].text).toBe("Preparing files");
    expect(views[2].fraction).toBeCloseTo(0.475);
  });

  it("shows speed and time left once it has seconds of reports to go on", () => {
    const p = new PatchProgress();
    const at = (ms: number, bytes: number) => p.update({ phase: "downloading", path: "big.bin", done: bytes, total: 600 * MB }, ms).text;
    expect(at(0, 0)).toBe("Downloading 0 of 600 MB");
    expect(at(1000, 12 * MB)).toBe("Downloading 12 of 600 MB");
    expect(at(2000, 24 * MB)).toBe("Downloading 24 of 600 MB · 12 MB/s · about 50 s left");
    // Only the last seconds count: the speed follows a connection that slows.
    for (let s = 3; s <= 9; s++) at(s * 1000, 24 * MB + (s - 2) * 2 * MB);
    expect(at(10_000, 40 * MB)).toBe("Downloading 40 of 600 MB · 2.0 MB/s · about 5 min left");
    // A failed file's bytes leave the count: the speed is measured anew.
    expect(at(10_500, 30 * MB)).toBe("Downloading 30 of 600 MB");
  });
});
