// A PDF in a file window: every page drawn by pdf.js into its own canvas,
// one under the other, as wide as the window; the window's body scrolls.
// The bitmaps follow the canvas's zoom (see pdfLayout) once it settles.

import { useEffect, useState } from "react";
import type { PDFDocumentProxy, RenderTask } from "pdfjs-dist";
import { openPdf, pdfFailureText, type PdfOpened } from "./pdfDocument";
import { layoutPage } from "./pdfLayout";
import { useCanvasState } from "../hooks/useCanvasStore";

// A zoom or resize gesture changes the scale or width on every frame; the
// pages are drawn again only once it rests this long.
const REDRAW_AFTER_ZOOM_MS = 150;

export type PdfViewProps = { bytes: Uint8Array; name: string };

export function PdfView({ bytes, name }: PdfViewProps) {
  // Only the bitmaps follow the zoom; the window around them does not re-render.
  const zoom = useCanvasState((state) => state.transform.scale);
  const [opened, setOpened] = useState<PdfOpened | null>(null);
  const [drawFailure, setDrawFailure] = useState<string | null>(null);
  const settledZoom = useSettled(zoom, REDRAW_AFTER_ZOOM_MS);
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const fitWidth = useSettled(useWidth(list), REDRAW_AFTER_ZOOM_MS);

  useEffect(() => {
    let current = true;
    let document: PDFDocumentProxy | null = null;
    setOpened(null);
    // pdf.js hands its bytes to the worker; a copy keeps ours readable.
    void openPdf(bytes.slice()).then((result) => {
      if (result.status === "ready") document = result.document;
      if (current) setOpened(result);
      else void document?.destroy();
    });
    return () => {
      current = false;
      void document?.destroy();
    };
  }, [bytes]);

  const document = opened?.status === "ready" ? opened.document : null;
  useEffect(() => {
    if (!document || !list || fitWidth === null) return;
    let cancelled = false;
    let task: RenderTask | null = null;
    const draw = async () => {
      const canvases = list.querySelectorAll<HTMLCanvasElement>("canvas.pdf-page");
      for (let index = 0; index < document.numPages && !cancelled; index++) {
        const page = await document.getPage(index + 1);
        const canvas = canvases[index];
        if (cancelled || !canvas) return;
        const natural = page.getViewport({ scale: 1 });
        const layout = layoutPage(natural, fitWidth, settledZoom, window.devicePixelRatio || 1);
        canvas.style.width = `${layout.cssWidth}px`;
        canvas.style.height = `${layout.cssHeight}px`;
        canvas.width = layout.pixelWidth;
        canvas.height = layout.pixelHeight;
        task = page.render({ canvas, viewport: page.getViewport({ scale: layout.renderScale }) });
        await task.promise;
        canvas.dataset.drawnZoom = String(settledZoom);
      }
    };
    setDrawFailure(null);
    draw().catch((failure) => {
      // A cancelled draw was replaced by a newer one.
      if (!cancelled) setDrawFailure(pdfFailureText(failure));
    });
    return () => {
      cancelled = true;
      task?.cancel();
    };
  }, [document, list, fitWidth, settledZoom]);

  if (opened === null) return <div className="file-status">Loading…</div>;
  if (opened.status === "error") return <div className="file-status error">{opened.error}</div>;
  return (
    <div className="pdf-pages" ref={setList} aria-label={name}>
      {drawFailure !== null && <div className="file-status error">{drawFailure}</div>}
      {Array.from({ length: opened.document.numPages }, (_, index) => (
        <canvas key={index} className="pdf-page" data-page={index + 1} />
      ))}
    </div>
  );
}

/** `value`, once it has not changed for `delayMs`. */
function useSettled<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return settled;
}

/** The element's content width in layout units (unaffected by the canvas zoom). */
function useWidth(element: HTMLElement | null): number | null {
  const [width, setWidth] = useState<number | null>(null);
  useEffect(() => {
    if (!element) return;
    const measure = () => setWidth(element.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return width;
}
