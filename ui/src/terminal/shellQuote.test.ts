import { describe, expect, it } from "vitest";
import { shellQuote } from "./shellQuote";

describe("shellQuote", () => {
  it.each([
    ["a plain path stays bare", "/home/ada/src/main.ts", "/home/ada/src/main.ts"],
    ["a space is quoted", "/tmp/my notes.txt", "'/tmp/my notes.txt'"],
    ["a single quote is closed, escaped and reopened", "/tmp/it's", "'/tmp/it'\\''s'"],
    ["shell syntax is quoted", "/tmp/$(rm -rf ~);`x`&*", "'/tmp/$(rm -rf ~);`x`&*'"],
    ["a newline stays inside the quotes", "/tmp/a\nb", "'/tmp/a\nb'"],
    ["the empty text is an empty word", "", "''"],
    ["non-ASCII letters are quoted", "/tmp/café", "'/tmp/café'"],
  ])("%s", (_behaviour, input, quoted) => {
    expect(shellQuote(input)).toBe(quoted);
  });
});
