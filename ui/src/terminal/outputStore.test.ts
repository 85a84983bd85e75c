import { describe, expect, it } from "vitest";
import { cleanOutputText } from "./cleanOutput";
import { MAX_STORED_LINES, OutputStore } from "./outputStore";

const ESC = "\x1b";

describe("cleanOutputText", () => {
  it.each([
    ["colour sequences", `${ESC}[1;32mgreen${ESC}[0m plain`, "green plain"],
    ["private-mode and cursor sequences", `${ESC}[?2004h${ESC}[2J${ESC}[Hprompt$ `, "prompt$ "],
    ["an OSC title ended by BEL", `${ESC}]0;user@host: ~${ESC}[0m\x07$ `, "$ "],
    ["an OSC ended by ESC backslash", `${ESC}]8;;http://x${ESC}\\link${ESC}]8;;${ESC}\\ after`, " after"],
    ["an OSC with neither terminator", `before${ESC}]0;title`, "before0;title"],
    ["two-character escapes, leaving those outside 0x40-0x5F to lose only ESC", `${ESC}M${ESC}\\${ESC}_text${ESC}7${ESC}=`, "text7="],
    ["CR LF and lone CR", "a\r\nb\rc\n", "a\nb\nc\n"],
    ["other controls but keeps every other character", "box ─┼─ café 日本 😀\x07\x08\tend", "box ─┼─ café 日本 😀\tend"],
    ["DEL and the C1 controls", "a\x7fb\x85c\x9bd\x9f\u00a0e", "abcd\u00a0e"],
    ["nothing of combining marks, joined emoji and wide characters", "cafe\u0301 👩\u200d💻 ｆｕｌｌ", "cafe\u0301 👩\u200d💻 ｆｕｌｌ"],
    ["the start of a split sequence", `text${ESC}[3`, "text[3"],
    ["the end of a split sequence", "1mred", "1mred"],
  ])("removes %s", (_, chunk, cleaned) => {
    expect(cleanOutputText(chunk)).toBe(cleaned);
  });
});

describe("OutputStore", () => {
  it("keeps complete lines and holds the unfinished tail back", () => {
    const store = new OutputStore();
    store.appendOutput("s", "first\r\nsec");
    store.appendOutput("s", "ond\r\nuser@host:~$ ");
    expect(store.getRecentOutput("s")).toEqual({ lines: ["first", "second"], text: "first\nsecond" });
    store.appendOutput("s", "\r\n");
    expect(store.getRecentOutput("s").lines).toEqual(["first", "second", "user@host:~$ "]);
  });

  it("ignores a chunk of escape sequences only", () => {
    const store = new OutputStore();
    store.appendOutput("s", `${ESC}[?25l${ESC}[2K${ESC}]0;t\x07`);
    expect(store.getRecentOutput("s")).toEqual({ lines: [], text: "" });
    store.appendOutput("s", "line\n");
    store.appendOutput("s", `${ESC}[0m`);
    expect(store.getRecentOutput("s").lines).toEqual(["line"]);
  });

  it("stores one line per carriage-return redraw of a progress line", () => {
    const store = new OutputStore();
    store.appendOutput("s", "10%\r20%\r30%\r");
    expect(store.getRecentOutput("s").lines).toEqual(["10%", "20%", "30%"]);
  });

  it("keeps the printable remainder of an escape sequence split between chunks", () => {
    const store = new OutputStore();
    store.appendOutput("s", `ok ${ESC}[3`);
    store.appendOutput("s", "1mred\n");
    expect(store.getRecentOutput("s").lines).toEqual(["ok [31mred"]);
  });

  it("keeps text beyond ASCII whole", () => {
    const store = new OutputStore();
    store.appendOutput("s", "╭─ é 🙂 ─╮\n");
    expect(store.getRecentOutput("s").lines).toEqual(["╭─ é 🙂 ─╮"]);
  });

  it.each([
    { n: 0, lines: ["l5"] },
    { n: -3, lines: ["l5"] },
    { n: 2, lines: ["l4", "l5"] },
    { n: undefined, lines: ["l1", "l2", "l3", "l4", "l5"] },
    { n: 100, lines: ["l1", "l2", "l3", "l4", "l5"] },
  ])("getRecentOutput with n $n", ({ n, lines }) => {
    const store = new OutputStore();
    store.appendOutput("s", "l1\nl2\nl3\nl4\nl5\ntail");
    expect(store.getRecentOutput("s", n)).toEqual({ lines, text: lines.join("\n") });
  });

  it("defaults to the last 50 lines", () => {
    const store = new OutputStore();
    store.appendOutput("s", Array.from({ length: 80 }, (_, i) => `line ${i}\n`).join(""));
    const recent = store.getRecentOutput("s");
    expect(recent.lines.length).toBe(50);
    expect(recent.lines[0]).toBe("line 30");
  });

  it("settles chunks read at any moment into the same lines as cleaning every chunk in order", () => {
    // A deterministic stream of lines, escapes and redraws, cut at uneven places.
    let seed = 7;
    const random = (below: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % below;
    const pieces = ["line ", "\x1b[32m", "ok", "\x1b[0m", "\r\n", "50%\r", "é", "\n", "word ", "\x1b]0;t\x07"];
    const stream = Array.from({ length: 40_000 }, () => pieces[random(pieces.length)]).join("");
    const chunks: string[] = [];
    for (let at = 0; at < stream.length; ) {
      const size = 1 + random(9000);
      chunks.push(stream.slice(at, at + size));
      at += size;
    }
    const store = new OutputStore();
    let reference = "";
    chunks.forEach((chunk, index) => {
      store.appendOutput("s", chunk);
      reference += cleanOutputText(chunk);
      if (index % 7 === 0 && index < chunks.length / 2) {
        const expected = reference.split("\n").slice(0, -1).slice(-MAX_STORED_LINES);
        expect(store.getRecentOutput("s", MAX_STORED_LINES).lines).toEqual(expected);
      }
    });
    const expected = reference.split("\n").slice(0, -1).slice(-MAX_STORED_LINES);
    expect(store.getRecentOutput("s", MAX_STORED_LINES).lines).toEqual(expected);
  });

  it("answers an empty record for a session that never printed", () => {
    expect(new OutputStore().getRecentOutput("nobody", 10)).toEqual({ lines: [], text: "" });
  });

  it("keeps the newest 2000 lines of each session apart", () => {
    const store = new OutputStore();
    for (let chunk = 0; chunk < 50; chunk++) {
      store.appendOutput("busy", Array.from({ length: 100 }, (_, i) => `${chunk * 100 + i}\n`).join(""));
    }
    store.appendOutput("quiet", "only\n");
    const recent = store.getRecentOutput("busy", 5000);
    expect(recent.lines.length).toBe(MAX_STORED_LINES);
    expect(recent.lines[0]).toBe("3000");
    expect(recent.lines.at(-1)).toBe("4999");
    expect(store.getRecentOutput("quiet").lines).toEqual(["only"]);
  });
});
