// The body of a file window: the file read once at mount, then shown as
// coloured code, plain text, an image, a PDF (drawn by pdf.js, sharp at the
// canvas's zoom) or a video.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useCanvasStore } from "../hooks/useCanvasStore";
import { colourText } from "../browser/highlight";
import type { LoadedFile, ViewedFile } from "../canvas/loadFile";
import { PdfView } from "./PdfView";
import "./viewer.css";

type Shown = { status: "loading" } | LoadedFile;

export type FileViewerBodyProps = ViewedFile & { name: string; line?: number };

// Lines shown above the target line, so it is seen in its context.
const CONTEXT_LINES = 3;

export function FileViewerBody({ path, fileKind, fileMime, host, name, line }: FileViewerBodyProps) {
  const store = useCanvasStore();
  const [shown, setShown] = useState<Shown>({ status: "loading" });
  const bodyRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    let current = true; // A result for an unmounted window or an older load is dropped.
    setShown({ status: "loading" });
    void store.loadFile({ path, fileKind, fileMime, host }).then((loaded) => {
      if (current) setShown(loaded);
    });
    return () => {
      current = false;
    };
  }, [path, fileKind, fileMime, host]);

  const text = shown.status === "ready" && "text" in shown ? shown.text : null;
  // Worked out only when the text changes, never on a move or resize.
  const coloured = useMemo(() => (text === null ? null : colourText(text, path ?? "")), [text, path]);

  // A text file opened at a line (a path printed in a terminal) scrolls there
  // once its text is laid out.
  useLayoutEffect(() => {
    const body = bodyRef.current;
    const pre = body?.querySelector("pre");
    if (!body || !pre || text === null || line === undefined) return;
    const lineCount = Math.max(1, text.split("\n").length);
    const lineHeight = pre.scrollHeight / lineCount;
    body.scrollTop = Math.max(0, (line - 1 - CONTEXT_LINES) * lineHeight);
  }, [text, line, coloured]);

  return (
    // Focusable, so the keyboard can scroll it once canvas mode enters the window.
    <div className="file-body" ref={bodyRef} data-line={line} tabIndex={0}>
      {renderContent(shown, coloured?.html ?? null, fileKind, name)}
    </div>
  );
}

function renderContent(shown: Shown, html: string | null, fileKind: string | undefined, name: string) {
  if (shown.status === "loading") return <div className="file-status">Loading…</div>;
  if (shown.status === "error") return <div className="file-status error">{shown.error}</div>;
  if ("pdf" in shown) return <PdfView bytes={shown.pdf} name={name} />;
  if ("text" in shown) {
    if (html === null) return <pre className="file-text">{shown.text}</pre>;
    return (
      <pre className="file-code">
        <code className="hljs" dangerouslySetInnerHTML={{ __html: html }} />
      </pre>
    );
  }
  if (fileKind === "image") return <img className="file-media" src={shown.dataUrl} alt={name} />;
  return <video className="file-media" src={shown.dataUrl} controls />;
}
