// The rotating tip line: an announcement for at most the first two turns,
// then the configuration's tips in order.
export class TipRotation {
  turn = 0;
  index = 0;
  announcement = "";
  tips: string[] = [];

  text(): string {
    if (this.announcement && this.turn < 2) return `ANNOUNCEMENT: ${this.announcement}`;
    if (this.tips.length) return `TIP: ${this.tips[this.index % this.tips.length]}`;
    return "";
  }

  advance(): void {
    if (this.announcement && this.turn < 2) {
      this.turn++;
    } else if (this.tips.length) {
      this.index = (this.index + 1) % this.tips.length;
      this.turn = Math.max(this.turn, 2);
    }
  }
}
