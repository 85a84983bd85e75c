import { describe, expect, it } from "vitest";
import { findPathMentions, parentFolder, resolveMention, type PathMention } from "./pathLinks";

describe("findPathMentions", () => {
  it.each<[string, string, Partial<PathMention>[]]>([
    ["a relative path with a line", "error in src/x.ts:12", [{ path: "src/x.ts", line: 12, start: 9, end: 20 }]],
    ["line and column", "  at /home/ada/app.js:40:7)", [{ path: "/home/ada/app.js", line: 40, column: 7 }]],
    ["a bare file name with an extension", "Edited main.rs", [{ path: "main.rs", start: 7, end: 14 }]],
    ["dot-relative paths", "see ./a/b.txt and ../c", [{ path: "./a/b.txt" }, { path: "../c" }]],
    ["a full stop after a path is not part of it", "Wrote docs/guide.md.", [{ path: "docs/guide.md", end: 19 }]],
    ["quotes and brackets end a path", "open('lib/util.py') [x/y.c]", [{ path: "lib/util.py" }, { path: "x/y.c" }]],
    ["words, numbers and versions stay text", "version 1.5 is out now, see 3.14", []],
    ["a URL belongs to the links add-on", "see https://example.com/a/b.html", []],
    ["so does the path after a URL's port", "open http://127.0.0.1:9/notes/a.md now", []],
    ["a folder with a trailing slash is not a file", "cd src/", []],
  ])("%s", (_behaviour, text, expected) => {
    const found = findPathMentions(text);
    expect(found).toHaveLength(expected.length);
    expected.forEach((fields, i) => expect(found[i]).toMatchObject(fields));
  });

  it("gives offsets that cut out exactly the mention", () => {
    const text = "› src/components/App.tsx:3:9 changed";
    const [mention] = findPathMentions(text);
    expect(text.slice(mention.start, mention.end)).toBe("src/components/App.tsx:3:9");
  });
});

describe("resolveMention", () => {
  it.each([
    ["relative to the folder", "src/x.ts", "/p/app", "/p/app/src/x.ts"],
    ["absolute stays", "/etc/hosts", "/p", "/etc/hosts"],
    ["dot segments fold", "./a/../b/./c.txt", "/p", "/p/b/c.txt"],
    ["parent steps stop at the root", "../../../x", "/p", "/x"],
  ])("%s", (_behaviour, path, folder, resolved) => {
    expect(resolveMention(path, folder)).toBe(resolved);
  });

  it("names the parent folder", () => {
    expect(parentFolder("/p/app/x.ts")).toBe("/p/app");
    expect(parentFolder("/x")).toBe("/");
  });
});
