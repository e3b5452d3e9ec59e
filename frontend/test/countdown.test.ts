import { beforeEach, describe, expect, it } from "vitest";
import { Countdown } from "../src/logic/countdown";

// A countdown on a hand-driven clock and timer.
function rig(launch: () => Promise<boolean> = async () => true) {
  const env = { now: 0, timers: [] as { at: number; fn: () => void }[], launches: 0, fired: 0, changes: 0 };
  const c = new Countdown({
    now: () => env.now,
    setTimer: (ms, fn) => {
      const t = { at: env.now + ms, fn };
      env.timers.push(t);
      return t;
    },
    clearTimer: (t) => (env.timers = env.timers.filter((x) => x !== t)),
    autoLaunch: () => {
      env.launches++;
      return launch();
    },
    onFired: () => env.fired++,
    onChange: () => env.changes++,
  });
  const advance = async (ms: number) => {
    env.now += ms;
    for (const t of env.timers.filter((x) => x.at <= env.now)) {
      env.timers = env.timers.filter((x) => x !== t);
      t.fn();
    }
    await Promise.resolve();
    await Promise.resolve();
  };
  return { c, env, advance };
}

describe("Countdown", () => {
  let r: ReturnType<typeof rig>;
  beforeEach(() => (r = rig()));

  it.each([
    { at: 0, seconds: 15, progress: 0 },
    { at: 1, seconds: 15, progress: 1 / 15000 },
    { at: 7500, seconds: 8, progress: 0.5 },
    { at: 14001, seconds: 1, progress: 14001 / 15000 },
  ])("running at $at ms shows $seconds s", ({ at, seconds, progress }) => {
    r.c.start(15);
    r.env.now = at;
    expect(r.c.secondsShown()).toBe(seconds);
    expect(r.c.progress()).toBeCloseTo(progress);
  });

  it("fires once at the deadline, then reads 0 s and full progress", async () => {
    r.c.start(3);
    await r.advance(2999);
    expect(r.env.launches).toBe(0);
    await r.advance(1);
    r.c.check();
    expect(r.env.launches).toBe(1);
    expect(r.c.phase).toBe("fired");
    expect(r.env.fired).toBe(1);
    expect([r.c.secondsShown(), r.c.progress()]).toEqual([0, 1]);
  });

  it("launches at once with zero seconds and clamps negatives to zero", async () => {
    r.c.start(-4);
    expect(r.c.duration).toBe(0);
    expect(r.c.progress()).toBe(0);
    await r.advance(0);
    expect(r.c.phase).toBe("fired");
  });

  it("cannot start again after a cancel", async () => {
    r.c.start(10);
    expect(r.c.cancel()).toBe(true);
    expect(r.c.cancel()).toBe(false);
    expect(r.c.start(10)).toBe(false);
    await r.advance(20000);
    expect([r.c.phase, r.env.launches, r.c.secondsShown(), r.c.progress()]).toEqual(["cancelled", 0, 10, 0]);
  });

  it("ends failed when the auto-launch fails, and stays failed", async () => {
    const f = rig(async () => false);
    f.c.start(1);
    await f.advance(1000);
    expect(f.c.phase).toBe("failed");
    expect(f.env.fired).toBe(0);
    expect(f.c.start(5)).toBe(false);
    expect(f.c.secondsShown()).toBe(0);
  });

  it("treats a rejected auto-launch as failed", async () => {
    const f = rig(() => Promise.reject(new Error("boom")));
    f.c.start(0);
    await f.advance(0);
    expect(f.c.phase).toBe("failed");
  });

  it("only cancels from running", () => {
    expect(r.c.cancel()).toBe(false);
    expect(r.c.phase).toBe("idle");
  });
});
