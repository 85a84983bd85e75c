// The benchmark's terminal output: ASCII lines, colour sequences and
// box-drawing characters, the same every run. Self-contained so that it can
// also run inside the page (page.evaluate sends its source).

export function mixedPayload(lineCount: number, lineEnd: string, marker: string): string {
  const lines: string[] = [];
  let seed = 12345;
  for (let i = 0; i < lineCount; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const kind = seed % 3;
    if (kind === 0) {
      lines.push(`${i} the quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz`);
    } else if (kind === 1) {
      lines.push(
        `\x1b[1;3${i % 8}m[INFO]\x1b[0m \x1b[38;5;${i % 256}mrequest ${i}\x1b[0m took \x1b[32m${i % 997}ms\x1b[0m status \x1b[7m200\x1b[27m`,
      );
    } else {
      lines.push(`│ ${String(i).padStart(8)} ├────────┼────────┤ ╭─╮ ╰─╯ █▓▒░ │ done`);
    }
  }
  lines.push(marker);
  return lines.join(lineEnd) + lineEnd;
}
