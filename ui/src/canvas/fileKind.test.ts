import { describe, expect, it } from "vitest";
import { baseName, classifyFile } from "./fileKind";

describe("classifyFile", () => {
  it.each([
    ["/p/report.pdf", "pdf", "application/pdf"],
    ["/p/Shot.PNG", "image", "image/png"],
    ["/p/photo.jpg", "image", "image/jpeg"],
    ["/p/photo.jpeg", "image", "image/jpeg"],
    ["/p/anim.gif", "image", "image/gif"],
    ["/p/pic.webp", "image", "image/webp"],
    ["/p/old.bmp", "image", "image/bmp"],
    ["/p/logo.svg", "image", "image/svg+xml"],
    ["/p/clip.mp4", "video", "video/mp4"],
    ["/p/clip.MOV", "video", "video/quicktime"],
    ["/p/clip.webm", "video", "video/webm"],
    ["/p/clip.mkv", "video", "video/x-matroska"],
    ["/p/clip.avi", "video", "video/x-msvideo"],
    ["/p/README.md", "text", "text/plain"],
    ["/p/src/main.rs", "text", "text/plain"],
    ["/p/.env", "text", "text/plain"],
    ["/p/app.log", "text", "text/plain"],
    ["/p/archive.tar.gz", "unknown", undefined],
    ["/p/Makefile", "text", "text/plain"],
    ["/p/a.d/Makefile", "text", "text/plain"],
    ["/p/core/main.cc", "text", "text/plain"],
    ["/p/.gitignore", "text", "text/plain"],
    ["/p/Makefile.bak", "unknown", undefined],
    ["/p/toString", "unknown", undefined],
    ["/p/constructor", "unknown", undefined],
    ["/p/trailing.", "unknown", undefined],
    ["txt", "text", "text/plain"],
  ])("%s is %s", (path, kind, mime) => {
    expect(classifyFile(path)).toEqual(mime === undefined ? { kind } : { kind, mime });
  });
});

describe("baseName", () => {
  it.each([
    ["/home/me/project/src/App.tsx", "App.tsx"],
    ["C:\\work\\notes.txt", "notes.txt"],
    ["mixed/sep\\file.md", "file.md"],
    ["plain", "plain"],
    ["/home/me/folder/", "/home/me/folder/"],
    ["", ""],
  ])("%s -> %s", (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});
