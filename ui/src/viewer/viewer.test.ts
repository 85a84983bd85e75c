import { describe, expect, it } from "vitest";
import hljs from "highlight.js/lib/common";
import { languageForPath } from "../browser/languages";
import { COLOUR_LIMIT_CHARS, colourLines, colourText } from "../browser/highlight";
import { loadFile, type ViewedFile } from "../canvas/loadFile";

describe("the language table", () => {
  it.each([
    ["/p/app.TSX", "typescript"],
    ["/p/lib.h", "cpp"],
    ["/p/Cargo.toml", "toml"],
    ["/p/index.html", "xml"],
    ["/p/run.zsh", "bash"],
    ["/p/server.log", "plaintext"],
    ["/p/.env", undefined],
    ["/p/Makefile", undefined],
    ["/p/v1.2/Makefile", undefined],
  ])("%s -> %s", (path, language) => {
    expect(languageForPath(path)).toBe(language);
  });

  it("registers the 36 languages of the common set", () => {
    expect(hljs.listLanguages()).toHaveLength(36);
  });
});

describe("colouring", () => {
  it("colours toml with the ini grammar and h with cpp", () => {
    const toml = '[package]\nname = "loom"\nversion = 3\n';
    expect(colourText(toml, "/p/Cargo.toml")).toEqual({
      html: hljs.highlight(toml, { language: "ini" }).value,
      language: hljs.getLanguage("ini")!.name,
      detected: false,
    });
    const header = "#include <vector>\ntemplate <typename T> class Grid;\n";
    expect(colourText(header, "/p/grid.h")?.html).toBe(hljs.highlight(header, { language: "cpp" }).value);
  });

  it("escapes plaintext without colouring it", () => {
    const coloured = colourText("<b>not bold</b> & done", "/p/notes.txt")!;
    expect(coloured.html).toBe("&lt;b&gt;not bold&lt;/b&gt; &amp; done");
    expect(coloured.html).not.toContain("hljs-");
  });

  it("detects the language of a file without a table entry", () => {
    const coloured = colourText("API_KEY=abc\nDEBUG=true\n", "/p/.env")!;
    expect(coloured.detected).toBe(true);
    expect(coloured.html).toContain("API_KEY");
  });

  it("colours lines together, so a comment across lines is coloured on each, and each line's markup closes what it opens", () => {
    const lines = ["/* first", "   second */", "const x = 1;"];
    const coloured = colourLines(lines, "/p/a.ts")!;
    expect(coloured).toHaveLength(3);
    expect(coloured[0]).toMatch(/^<span class="hljs-comment">\/\* first<\/span>$/);
    expect(coloured[1]).toMatch(/^<span class="hljs-comment">   second \*\/<\/span>$/);
    expect(coloured[2]).toContain("hljs-keyword");
    for (const line of coloured) expect(line.split("<span").length).toBe(line.split("</span>").length);
  });

  it("colours at most 200000 characters, and never an empty text", () => {
    expect(colourText("a".repeat(COLOUR_LIMIT_CHARS), "/p/big.txt")).not.toBeNull();
    expect(colourText("a".repeat(COLOUR_LIMIT_CHARS + 1), "/p/big.txt")).toBeNull();
    expect(colourText("", "/p/empty.ts")).toBeNull();
  });
});

describe("loading a file", () => {
  const calls: unknown[] = [];
  const answering = (answer: (cmd: string) => unknown) =>
    async <T,>(cmd: string, args?: Record<string, unknown>): Promise<T> => {
      calls.push([cmd, args]);
      return answer(cmd) as T;
    };
  const failing = (failure: unknown) => async <T,>(): Promise<T> => {
    throw failure;
  };

  it("reads text with the text limit, media as a data URL and a PDF as bytes with the media limit", async () => {
    calls.length = 0;
    const invoke = answering((cmd) => (cmd === "read_file_text" ? "hello" : "iVBORw0KGgo="));
    expect(await loadFile({ path: "/p/a.ts", fileKind: "text" }, invoke)).toEqual({ status: "ready", text: "hello" });
    expect(await loadFile({ path: "/p/a.png", fileKind: "image", fileMime: "image/png" }, invoke)).toEqual({
      status: "ready",
      dataUrl: "data:image/png;base64,iVBORw0KGgo=",
    });
    expect(await loadFile({ path: "/p/a.bin", fileKind: "video" }, invoke)).toEqual({
      status: "ready",
      dataUrl: "data:application/octet-stream;base64,iVBORw0KGgo=",
    });
    expect(await loadFile({ path: "/p/a.pdf", fileKind: "pdf", fileMime: "application/pdf" }, invoke)).toEqual({
      status: "ready",
      pdf: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    });
    expect(calls).toEqual([
      ["read_file_text", { path: "/p/a.ts", maxBytes: 2000000 }],
      ["read_file_base64", { path: "/p/a.png", maxBytes: 25000000 }],
      ["read_file_base64", { path: "/p/a.bin", maxBytes: 25000000 }],
      ["read_file_base64", { path: "/p/a.pdf", maxBytes: 25000000 }],
    ]);
  });

  it.each<[string, ViewedFile, (<T>() => Promise<T>) | undefined, string]>([
    ["no path", { fileKind: "text" }, undefined, "Missing file path."],
    ["an unknown kind", { path: "/p/archive.tar.gz", fileKind: "unknown" }, undefined, "Unsupported file type for preview."],
    ["the core's refusal", { path: "/p/big.log", fileKind: "text" }, failing("File too large to preview (2000001 bytes)."), "File too large to preview (2000001 bytes)."],
    ["a thrown error", { path: "/p/a.pdf", fileKind: "pdf" }, failing(new Error("bridge closed")), "bridge closed"],
    ["a failure without text", { path: "/p/a.txt", fileKind: "text" }, failing(undefined), "Failed to load file."],
    ["an empty error text", { path: "/p/a.txt", fileKind: "text" }, failing(""), "Failed to load file."],
  ])("shows %s", async (_, file, invoke, error) => {
    const never = async <T,>(): Promise<T> => {
      throw new Error("must not be called");
    };
    expect(await loadFile(file, invoke ?? never)).toEqual({ status: "error", error });
  });
});
