// The page's per-chunk developer lines, packed: a flood of output makes one
// line per chunk, and each console call costs a round trip to an attached
// inspector (or a test driver's). Lines wait for the next animation frame
// (or a short timer, for a page in the background) and go out as one
// console.debug call, one line each, in order.

export type TraceSink = (text: string) => void;

export class TraceLines {
  private readonly lines: string[] = [];
  private scheduled = false;

  constructor(
    private readonly write: TraceSink,
    private readonly schedule: (flush: () => void) => void,
  ) {}

  add(line: string): void {
    this.lines.push(line);
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => this.flush());
  }

  flush(): void {
    if (!this.scheduled) return;
    this.scheduled = false;
    if (this.lines.length === 0) return;
    const text = this.lines.join("\n");
    this.lines.length = 0;
    this.write(text);
  }
}
