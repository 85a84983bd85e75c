// Opening a PDF with pdf.js. The library and its worker are bundled with the
// page and served with it (by the core, or the window's own scheme); pdf.js
// is loaded only when the first PDF is opened. Nothing is fetched from
// elsewhere: the standard fonts come with the page, and no colour-map or
// image-decoder files are asked for.

import type { PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export type PdfOpened = { status: "ready"; document: PDFDocumentProxy } | { status: "error"; error: string };

// Where the build puts pdf.js's standard font data (see vite.config.ts).
const STANDARD_FONTS_PATH = "/pdfjs/standard_fonts/";

let library: Promise<typeof import("pdfjs-dist")> | null = null;

function loadLibrary() {
  library ??= import("pdfjs-dist").then((pdfjs) => {
    pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
    return pdfjs;
  });
  return library;
}

/** The text a file window shows for a PDF that pdf.js cannot read. */
export function pdfFailureText(failure: unknown): string {
  const detail = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  return detail ? `Cannot show this PDF: ${detail}` : "Cannot show this PDF.";
}

export async function openPdf(bytes: Uint8Array): Promise<PdfOpened> {
  try {
    const pdfjs = await loadLibrary();
    // pdf.js takes the bytes over to its worker.
    const document = await pdfjs.getDocument({
      data: bytes,
      standardFontDataUrl: new URL(STANDARD_FONTS_PATH, window.location.href).href,
      useSystemFonts: false,
    }).promise;
    return { status: "ready", document };
  } catch (failure) {
    return { status: "error", error: pdfFailureText(failure) };
  }
}
