// The body of a file window: the file read once at mount, then shown as
// coloured code, plain text, an image, a PDF or a video.

import { useEffect, useMemo, useState } from "react";
import { invoke } from "../bridge";
import { colourText } from "./highlight";
import { loadFile, type LoadedFile, type ViewedFile } from "./loadFile";
import "./viewer.css";

type Shown = { status: "loading" } | LoadedFile;

export type FileViewerBodyProps = ViewedFile & { name: string };

export function FileViewerBody({ path, fileKind, fileMime, name }: FileViewerBodyProps) {
  const [shown, setShown] = useState<Shown>({ status: "loading" });

  useEffect(() => {
    let current = true; // A result for an unmounted window or an older load is dropped.
    setShown({ status: "loading" });
    void loadFile({ path, fileKind, fileMime }, invoke).then((loaded) => {
      if (current) setShown(loaded);
    });
    return () => {
      current = false;
    };
  }, [path, fileKind, fileMime]);

  const text = shown.status === "ready" && "text" in shown ? shown.text : null;
  // Worked out only when the text changes, never on a move or resize.
  const coloured = useMemo(() => (text === null ? null : colourText(text, path ?? "")), [text, path]);

  return <div className="file-body">{renderContent(shown, coloured?.html ?? null, fileKind, name)}</div>;
}

function renderContent(shown: Shown, html: string | null, fileKind: string | undefined, name: string) {
  if (shown.status === "loading") return <div className="file-status">Loading…</div>;
  if (shown.status === "error") return <div className="file-status error">{shown.error}</div>;
  if ("text" in shown) {
    if (html === null) return <pre className="file-text">{shown.text}</pre>;
    return (
      <pre className="file-code">
        <code className="hljs" dangerouslySetInnerHTML={{ __html: html }} />
      </pre>
    );
  }
  if (fileKind === "image") return <img className="file-media" src={shown.dataUrl} alt={name} />;
  if (fileKind === "pdf") return <iframe className="file-media" src={shown.dataUrl} title={name} />;
  return <video className="file-media" src={shown.dataUrl} controls />;
}
