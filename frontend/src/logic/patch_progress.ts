// A running patch as the player sees it: one sentence in player words, one
// bar that only moves forward through the steps, and the download's speed
// and time left measured over the last few seconds.

export interface PatchProgressEvent {
  phase: string;
  path: string;
  done: number;
  total: number;
}

export interface PatchProgressView {
  text: string;
  // 0..1 across the whole patch.
  fraction: number;
}

// Where each step ends on the bar. A step starts where the bar stood when it
// began, so a patch with nothing to download fills the bar with the steps it
// has, and the bar never goes back.
const STEP_END: Record<string, number> = {
  downloading: 0.8,
  placing: 0.95,
  removing: 0.97,
  hashing: 1,
};

// Seconds of reports the speed is measured over, and the least it needs.
const RATE_WINDOW_MS = 5000;
const RATE_MIN_MS = 1500;

interface Sample {
  at: number;
  bytes: number;
}

export class PatchProgress {
  private bar = 0;
  private step = "";
  private stepStart = 0;
  private samples: Sample[] = [];
  private text = "Starting patch";

  // The view after `e`, received at `nowMs` (a monotonic clock).
  update(e: PatchProgressEvent, nowMs: number): PatchProgressView {
    const step = e.phase === "verifying" ? "placing" : e.phase;
    if (!(step in STEP_END)) return this.view();
    if (step !== this.step) {
      this.step = step;
      this.stepStart = this.bar;
    }
    const counted = e.total > 0 && Number.isFinite(e.done);
    if (counted) {
      const f = Math.max(0, Math.min(1, e.done / e.total));
      this.bar = Math.max(this.bar, this.stepStart + (STEP_END[step] - this.stepStart) * f);
    }
    // A report without a count (a file's check after its write) keeps the
    // sentence and the bar of the step it belongs to.
    if (!counted && e.phase === "verifying") return this.view();
    this.text = this.sentence(step, e, nowMs);
    return this.view();
  }

  private view(): PatchProgressView {
    return { text: this.text, fraction: this.bar };
  }

  private sentence(step: string, e: PatchProgressEvent, nowMs: number): string {
    const counted = e.total > 0;
    switch (step) {
      case "downloading": {
        if (!counted) return "Preparing files";
        const parts = [`Downloading ${amountOf(e.done, e.total)}`];
        const rate = this.rate(e.done, nowMs);
        if (rate !== null) {
          parts.push(speed(rate));
          if (e.done < e.total) parts.push(`about ${duration((e.total - e.done) / rate)} left`);
        }
        return parts.join(" · ");
      }
      case "placing":
        return counted ? `Installing files ${e.done} of ${e.total}` : "Installing files";
      case "removing":
        return counted ? `Removing old files ${e.done} of ${e.total}` : "Removing old files";
      default:
        return counted ? `Checking files ${Math.min(e.done + 1, e.total)} of ${e.total}` : "Checking files";
    }
  }

  // Bytes a second over the last few seconds; null until there is enough to
  // tell. A count that went back (a failed file's bytes dropped) starts over.
  private rate(bytes: number, nowMs: number): number | null {
    const last = this.samples[this.samples.length - 1];
    if (last && bytes < last.bytes) this.samples = [];
    this.samples.push({ at: nowMs, bytes });
    while (this.samples.length > 2 && nowMs - this.samples[1].at >= RATE_WINDOW_MS) this.samples.shift();
    const first = this.samples[0];
    const span = nowMs - first.at;
    if (span < RATE_MIN_MS) return null;
    const rate = ((bytes - first.bytes) * 1000) / span;
    return rate > 0 ? rate : null;
  }
}

// "420 of 759 MB": both in the unit that suits the total, in decimal units
// as download speeds are quoted.
export function amountOf(done: number, total: number): string {
  const [div, unit] = total >= 1e9 ? [1e9, "GB"] : total >= 1e6 ? [1e6, "MB"] : total >= 1e3 ? [1e3, "KB"] : [1, "bytes"];
  const digits = total / div >= 10 || div === 1 ? 0 : 1;
  const show = (n: number) => (n / div).toFixed(digits);
  return `${show(Math.min(done, total))} of ${show(total)} ${unit}`;
}

export function speed(bytesPerSecond: number): string {
  if (bytesPerSecond >= 1e6) {
    const mb = bytesPerSecond / 1e6;
    return `${mb >= 10 ? Math.round(mb) : mb.toFixed(1)} MB/s`;
  }
  return `${Math.max(1, Math.round(bytesPerSecond / 1e3))} KB/s`;
}

// A time left, rounded the way a person would say it.
export function duration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "a while";
  if (seconds < 10) return `${Math.max(1, Math.ceil(seconds))} s`;
  if (seconds < 90) return `${Math.ceil(seconds / 5) * 5} s`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 90) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  return `${hours} h ${minutes % 60} min`;
}
