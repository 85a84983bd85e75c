// How big each PDF page is drawn: as wide as the file window's body (in
// canvas units), and with a bitmap of as many device pixels as that width
// covers on screen at the canvas's zoom, so the text stays sharp when the
// canvas is zoomed in. The bitmap is bounded so a huge zoom on a large page
// cannot take all the memory.

export const MAX_BITMAP_SIDE = 8192;

export type PageBox = { width: number; height: number }; // PDF points at scale 1

export type PageLayout = {
  /** Size the page takes in the window, in canvas units. */
  cssWidth: number;
  cssHeight: number;
  /** pdf.js viewport scale for the bitmap. */
  renderScale: number;
  pixelWidth: number;
  pixelHeight: number;
};

export function layoutPage(page: PageBox, fitWidth: number, zoom: number, devicePixelRatio: number): PageLayout {
  const cssWidth = Math.max(1, fitWidth);
  const cssScale = cssWidth / page.width;
  const cssHeight = page.height * cssScale;
  const wanted = cssScale * Math.max(zoom, 0) * Math.max(devicePixelRatio, 1);
  const bound = Math.min(MAX_BITMAP_SIDE / page.width, MAX_BITMAP_SIDE / page.height);
  const renderScale = Math.max(Math.min(wanted, bound), 1 / page.width);
  return {
    cssWidth,
    cssHeight,
    renderScale,
    pixelWidth: Math.max(1, Math.round(page.width * renderScale)),
    pixelHeight: Math.max(1, Math.round(page.height * renderScale)),
  };
}
