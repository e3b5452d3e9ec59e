// The auto-play countdown: idle → running → fired, failed or cancelled, and
// never back to idle, so auto-play happens at most once per interface start.

export type Phase = "idle" | "running" | "cancelled" | "fired" | "failed";

export interface CountdownDeps {
  now(): number;
  setTimer(ms: number, fn: () => void): unknown;
  clearTimer(handle: unknown): void;
  // Starts the game; resolves true on success.
  autoLaunch(): Promise<boolean>;
  // Runs after a successful auto-launch (the window is minimised there).
  onFired(): void;
  onChange(): void;
}

export class Countdown {
  phase: Phase = "idle";
  duration = 0;
  private deadline = 0;
  private timer: unknown = null;
  private firing = false;

  // Whether the countdown has reached its end and is launching now.
  get launching(): boolean {
    return this.firing;
  }

  constructor(private readonly deps: CountdownDeps) {}

  start(seconds: number): boolean {
    if (this.phase === "cancelled" || this.phase === "failed") return false;
    this.duration = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
    this.deadline = this.deps.now() + this.duration * 1000;
    this.phase = "running";
    this.clear();
    this.timer = this.deps.setTimer(this.duration * 1000, () => this.check());
    this.deps.onChange();
    return true;
  }

  cancel(): boolean {
    if (this.phase !== "running") return false;
    this.phase = "cancelled";
    this.clear();
    this.deps.onChange();
    return true;
  }

  secondsShown(): number {
    if (this.phase === "running") return Math.max(0, Math.ceil((this.deadline - this.deps.now()) / 1000));
    if (this.phase === "fired" || this.phase === "failed") return 0;
    return this.duration;
  }

  progress(): number {
    if (this.phase === "fired") return 1;
    if (this.phase !== "running" || this.duration === 0) return 0;
    const elapsed = this.duration * 1000 - (this.deadline - this.deps.now());
    return Math.max(0, Math.min(1, elapsed / (this.duration * 1000)));
  }

  // Fires once when the deadline has been reached while running.
  check(): void {
    if (this.phase !== "running" || this.firing || this.deps.now() < this.deadline) return;
    this.firing = true;
    this.clear();
    void this.deps.autoLaunch().then(
      (ok) => this.finish(ok),
      () => this.finish(false),
    );
  }

  private finish(ok: boolean): void {
    this.firing = false;
    if (this.phase !== "running") return;
    if (ok) {
      this.phase = "fired";
      this.deps.onFired();
    } else {
      this.phase = "failed";
    }
    this.deps.onChange();
  }

  private clear(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = null;
  }
}
