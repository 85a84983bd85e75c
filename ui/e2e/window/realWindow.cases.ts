// What a user does first, the same steps in Chromium and in the desktop
// window: open a project from the picker, rename and move a terminal, open
// a link and a printed path, view text, an image, a PDF and a video, and the
// voice controls.
// One surface walks through them in order, as a user would.

import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CanvasWindow } from "../../src/canvas/canvasWindow";
import { pollFor } from "../harness";
import { writeProjectFiles } from "../fixtures";
import { recordedWebm, textPdf } from "./documents";
import type { Surface, SurfaceKind } from "./surfaces";
import type { Point } from "./webDriver";

type Box = { left: number; top: number; right: number; bottom: number; width: number; height: number };

// pdf.js starts its worker and draws on the CPU; on a busy two-core machine
// WebKit takes seconds for the first document.
const PDF_DRAW_TIMEOUT_MS = 60_000;

const LINK = "http://127.0.0.1:9/loomdeck-link-check";

export function defineRealWindowCases(kind: SurfaceKind, makeSurface: () => Promise<Surface>) {
  let surface: Surface;
  let project: string;

  beforeAll(async () => {
    surface = await makeSurface();
    project = join(surface.home, "project");
    mkdirSync(project, { recursive: true });
    writeProjectFiles(project);
    writeFileSync(join(project, "two-pages.pdf"), textPdf(["First page", "Second page"]));
    writeFileSync(join(project, "broken.pdf"), "%PDF-1.4\nthis is not a PDF body\n");
    writeFileSync(join(project, "clip.webm"), await recordedWebm());
  });

  afterAll(async () => {
    await surface?.stop();
  });

  const evaluate = <T>(body: string, ...args: unknown[]) => surface.evaluate<T>(body, args);
  const box = (selector: string) =>
    evaluate<Box | null>(
      `const element = document.querySelector(arguments[0]);
       if (!element) return null;
       const r = element.getBoundingClientRect();
       return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };`,
      selector,
    );
  const present = (selector: string) => evaluate<boolean>("return document.querySelector(arguments[0]) !== null", selector);
  const waitFor = (selector: string, timeoutMs?: number) => pollFor(() => box(selector), selector, timeoutMs);
  const waitGone = (selector: string) => pollFor(async () => !(await present(selector)), `${selector} gone`);
  const centre = (b: Box): Point => ({ x: b.left + b.width / 2, y: b.top + b.height / 2 });
  const text = (selector: string) =>
    evaluate<string | null>("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector);
  const windows = () => evaluate<CanvasWindow[]>("return window.__loomdeck.getWindows()");
  const windowSelector = (id: string) => `.terminal-window[data-window-id="${id}"]`;

  async function clickRow(name: string): Promise<void> {
    const row = await pollFor(
      () =>
        evaluate<Box | null>(
          `for (const row of document.querySelectorAll(".tree-row")) {
             if (row.querySelector(".tree-name")?.textContent !== arguments[0]) continue;
             const r = row.getBoundingClientRect();
             return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
           }
           return null;`,
          name,
        ),
      `the sidebar row ${name}`,
    );
    await surface.click(centre(row));
  }

  async function openFile(name: string): Promise<string> {
    await clickRow(name);
    const win = await pollFor(async () => (await windows()).find((w) => w.type === "file" && w.name === name), `the window of ${name}`);
    return windowSelector(win.id);
  }

  /** The centre of cell `column` on the last row whose whole text is `line`, from the emulator's own grid. */
  function printedAt(sessionId: string, line: string, column: number): Promise<Point> {
    return pollFor(
      () =>
        evaluate<Point | null>(
          `const term = window.__loomdeck.emulator(arguments[0]);
           const buffer = term.buffer.active;
           for (let row = buffer.length - 1; row >= 0; row--) {
             if (buffer.getLine(row)?.translateToString(true) !== arguments[1]) continue;
             const screen = term.element.querySelector(".xterm-screen").getBoundingClientRect();
             const cellWidth = screen.width / term.cols, cellHeight = screen.height / term.rows;
             return { x: screen.left + cellWidth * (arguments[2] + 0.5), y: screen.top + cellHeight * (row - buffer.viewportY + 0.5) };
           }
           return null;`,
          sessionId,
          line,
          column,
        ),
      `"${line}" on screen`,
    );
  }

  async function closeWindow(selector: string): Promise<void> {
    await surface.click(centre((await box(`${selector} [data-role="close"]`))!));
    await waitGone(selector);
  }

  describe("the project picker", () => {
    it("opens the typed folder on Enter, as the Open button does", async () => {
      await surface.click(centre(await waitFor(".project-input", 30_000)));
      await surface.type(project + "\n");
      await waitGone(".project-picker");
      expect(await evaluate("return document.querySelector('.sidebar input')?.value ?? ''")).toBe(project);
    });

    it("talks to the core from a worker of its own, off the page's main thread", async () => {
      expect(await evaluate<string | null>("return window.__loomdeck.socketPlace()")).toBe("worker");
    });

    it("puts the first terminal of a new project beside the open sidebar, not under it", async () => {
      const [first] = await pollFor(async () => {
        const list = await windows();
        return list.length === 1 ? list : null;
      }, "the first terminal");
      const sidebar = (await box(".sidebar"))!;
      const terminal = await waitFor(windowSelector(first.id));
      expect(sidebar.right).toBeGreaterThan(0);
      expect(terminal.left).toBeGreaterThanOrEqual(sidebar.right);
      expect(terminal.right).toBeLessThanOrEqual(await evaluate<number>("return window.innerWidth"));
    });
  });

  describe("a terminal's title", () => {
    it("renames the terminal on a double-click", async () => {
      const [win] = await windows();
      const title = (await box(`${windowSelector(win.id)} .terminal-title`))!;
      const message = await surface.answerPrompt("builder", () => surface.doubleClick(centre(title)));
      expect(message).toBe("Rename session");
      await pollFor(async () => (await text(`${windowSelector(win.id)} .terminal-title`)) === "builder", "the new name");
      expect((await windows())[0].name).toBe("builder");
    });

    it("still moves the window when the title bar is dragged", async () => {
      const [before] = await windows();
      const header = (await box(`${windowSelector(before.id)} .terminal-header`))!;
      await surface.drag({ x: header.left + header.width - 60, y: header.top + header.height / 2 }, 90, 50);
      const [after] = await windows();
      expect({ x: after.x - before.x, y: after.y - before.y }).toEqual({ x: 90, y: 50 });
    });
  });

  describe("a link in a terminal", () => {
    it(kind === "window" ? "opens with the desktop's default handler" : "opens in a new tab", async () => {
      const [win] = await windows();
      const body = (await box(`${windowSelector(win.id)} .terminal-body`))!;
      await surface.click({ x: body.left + 40, y: body.top + 20 });
      await pollFor(() => evaluate<boolean>("return /[$#] *$/.test(window.__loomdeck.screenText(arguments[0]).trim())", win.sessionId), "the prompt");
      await surface.type(`echo ${LINK.replace("http", "ht''tp")}\n`);
      // Where the printed address sits on screen, from the emulator's own grid.
      const at = await printedAt(win.sessionId!, LINK, 6);
      await surface.move({ x: at.x - 2, y: at.y });
      await surface.move(at);
      await surface.click(at);
      expect(await pollFor(async () => ((await surface.openedLinks()).length > 0 ? surface.openedLinks() : null), "the opened link")).toEqual([LINK]);
      // The page itself stays where it was.
      expect(await present(".canvas")).toBe(true);
    });
  });

  describe("a path printed in a terminal", () => {
    it("opens in the file viewer, relative to the shell's current folder", async () => {
      const [win] = (await windows()).filter((w) => w.type === "terminal");
      const body = (await box(`${windowSelector(win.id)} .terminal-body`))!;
      await surface.click({ x: body.left + 40, y: body.top + 20 });
      // A few lines down: the emulator keeps the links it found on a row
      // until the pointer leaves that row, and the click above was on one.
      await surface.type("clear; cd src; printf '\\n\\n\\n\\n\\n'; echo app.ts:2\n");
      const folder = join(project, "src");
      await pollFor(
        async () => (await windows()).find((w) => w.id === win.id)?.cwd === folder,
        "the window to know the shell's folder",
        20_000,
      );
      const at = await printedAt(win.sessionId!, "app.ts:2", 2);
      await surface.move({ x: at.x - 2, y: at.y });
      await surface.move(at);
      // The link shows once the folder listing says the file is there.
      await pollFor(
        () =>
          evaluate<boolean>(
            `return getComputedStyle(document.querySelector(arguments[0] + " .xterm-screen")).cursor === "pointer"`,
            windowSelector(win.id),
          ),
        "the path under the pointer to be a link",
      );
      await surface.click(at);
      const file = await pollFor(async () => (await windows()).find((w) => w.type === "file" && w.name === "app.ts"), "the file window");
      expect(file.path).toBe(join(folder, "app.ts"));
      await closeWindow(windowSelector(file.id));
    });
  });

  describe("the file viewer", () => {
    it("shows a source file coloured and an image decoded", async () => {
      await clickRow("src");
      const code = await openFile("app.ts");
      await waitFor(`${code} .file-code .hljs-keyword`);
      await closeWindow(code);
      const image = await openFile("logo.png");
      await pollFor(
        () => evaluate<boolean>("const i = document.querySelector(arguments[0]); return Boolean(i && i.complete && i.naturalWidth === 160)", `${image} img.file-media`),
        "the decoded image",
      );
      await closeWindow(image);
    });

    it("draws every page of a PDF, sharp at the canvas's zoom", async () => {
      const pdf = await openFile("two-pages.pdf");
      const pages = () =>
        evaluate<{ drawn: string | undefined; pixels: number; css: number; inked: boolean }[]>(
          `return Array.from(document.querySelectorAll(arguments[0] + " canvas.pdf-page"), (canvas) => {
             const context = canvas.getContext("2d");
             const middle = context.getImageData(0, 0, canvas.width, canvas.height).data;
             let inked = false;
             for (let i = 0; i < middle.length && !inked; i += 4 * 97) inked = middle[i] < 128 || middle[i + 2] < 128;
             return { drawn: canvas.dataset.drawnZoom, pixels: canvas.width, css: canvas.getBoundingClientRect().width, inked };
           });`,
          pdf,
        );
      const drawnAt = (zoom: number) =>
        pollFor(async () => {
          const list = await pages();
          return list.length === 2 && list.every((page) => page.drawn === String(zoom)) ? list : null;
        }, `both pages drawn at ${zoom}`, PDF_DRAW_TIMEOUT_MS);
      const ratio = await evaluate<number>("return window.devicePixelRatio || 1");
      for (const page of await drawnAt(1)) {
        expect(page.inked).toBe(true);
        expect(Math.abs(page.pixels - page.css * ratio)).toBeLessThanOrEqual(2);
      }
      // The body scrolls to the second page.
      expect(await evaluate<boolean>("const b = document.querySelector(arguments[0] + ' .file-body'); return b.scrollHeight > b.clientHeight", pdf)).toBe(true);

      for (let press = 0; press < 5; press++) await surface.click(centre((await box('.zoom-btn[title="Zoom in"]'))!));
      const zoom = await evaluate<number>("return window.__loomdeck.getTransform().scale");
      expect(zoom).toBeCloseTo(1.5, 5);
      for (const page of await drawnAt(zoom)) {
        // On screen the page is css × zoom pixels wide; the bitmap matches it.
        expect(Math.abs(page.pixels - page.css * ratio)).toBeLessThanOrEqual(3);
        expect(page.inked).toBe(true);
      }
      for (let press = 0; press < 5; press++) await surface.click(centre((await box('.zoom-btn[title="Zoom out"]'))!));
      await closeWindow(pdf);
    });

    it("says plainly that a broken PDF cannot be shown", async () => {
      const broken = await openFile("broken.pdf");
      await waitFor(`${broken} .file-status.error`, PDF_DRAW_TIMEOUT_MS);
      expect(await text(`${broken} .file-status.error`)).toMatch(/^Cannot show this PDF: \S/);
      await closeWindow(broken);
    });

    it("plays a video's frames", async () => {
      const video = await openFile("clip.webm");
      const size = await pollFor(
        () =>
          evaluate<number[] | null>(
            // WebKit may report the metadata before the first frame's size.
            "const v = document.querySelector(arguments[0]); return v && v.readyState >= 2 && v.videoWidth > 0 ? [v.videoWidth, v.videoHeight] : null",
            `${video} video.file-media`,
          ),
        "the video's first frame",
        30_000,
      );
      expect(size).toEqual([160, 120]);
      await closeWindow(video);
    });
  });

  describe("the voice controls", () => {
    it("show an Fn key the core cannot watch as unavailable, with the remedy, and no error line", async () => {
      const indicator = await waitFor(".fn-indicator.unavailable");
      expect(await present(".voice-error")).toBe(false);
      const tooltip = await evaluate<{ text: string; z: string }>(
        "const e = document.querySelector('.fn-indicator'); return { text: e.dataset.tooltip, z: getComputedStyle(e, '::after').zIndex }",
      );
      expect(tooltip.text).toMatch(/^Fn key unavailable: .*input group/);
      expect(tooltip.z).toBe("2000");
      await surface.click(centre(indicator));
      await waitFor(".voice-error");
      expect(await text(".voice-error")).toContain("Grant read access to the input devices");
    });

    it("raise their tooltips above the canvas's windows", async () => {
      const z = await evaluate<string[]>(
        "return Array.from(document.querySelectorAll('.topbar .has-tooltip'), (e) => getComputedStyle(e, '::after').zIndex)",
      );
      expect(z.length).toBeGreaterThan(3);
      expect(new Set(z)).toEqual(new Set(["2000"]));
    });

    it("get the microphone for the page", async () => {
      const tracks = await evaluate<string[]>(
        `const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
         const kinds = stream.getTracks().map((track) => track.kind);
         stream.getTracks().forEach((track) => track.stop());
         return kinds;`,
      );
      expect(tracks).toEqual(["audio"]);
    });

    it.runIf(kind === "window")("keep the chosen shortcut across a restart of the window", async () => {
      const setShortcut = (await box('[data-tooltip="Set shortcut"]'))!;
      await surface.answerPrompt("CommandOrControl+Alt+Shift+K", () => surface.click(centre(setShortcut)));
      await pollFor(async () => (await text(".fn-indicator"))?.startsWith("CommandOrControl+Alt+Shift+K"), "the new shortcut");
      const origin = await evaluate<string>("return location.origin + '|' + location.href");
      await surface.restart!();
      expect(await evaluate<string>("return location.origin + '|' + location.href")).toBe(origin);
      await pollFor(async () => (await text(".fn-indicator"))?.startsWith("CommandOrControl+Alt+Shift+K"), "the kept shortcut");
    });
  });

  describe("closing the window", () => {
    // Last: the program ends with its window.
    it.runIf(kind === "window")("saves each terminal's screen with the output that reached the page as it closed", async () => {
      if (await present(".project-picker")) {
        await surface.click(centre(await waitFor(".project-input", 30_000)));
        await surface.type(project + "\n");
        await waitGone(".project-picker");
      }
      const win = await pollFor(async () => (await windows()).find((w) => w.type === "terminal" && w.sessionId), "a terminal");
      const body = await waitFor(`${windowSelector(win.id)} .terminal-body`);
      await surface.click({ x: body.left + 40, y: body.top + 20 });
      await pollFor(() => evaluate<boolean>("return /[$#] *$/.test(window.__loomdeck.screenText(arguments[0]).trim())", win.sessionId), "the prompt");
      // Enough output that the page is still parsing it when the shell is
      // done, yet less than the core lets run ahead of the page unparsed, so
      // the core has all of it when the window closes.
      const done = join(surface.home, "printed");
      await surface.type(`seq 1 60000; echo kept-$((6*7)); echo > ${done}\n`);
      await pollFor(async () => existsSync(done), "the shell to finish printing");
      await surface.closeByItsButton!();
      const state = join(surface.home, ".tessaloom", "state");
      const histories = readdirSync(state).filter((name) => name.endsWith(".history"));
      const screens = histories.flatMap((name) =>
        Object.values(JSON.parse(readFileSync(join(state, name), "utf8")).windows as Record<string, { screen: string }>).map((w) => w.screen),
      );
      expect(screens.some((screen) => /^kept-42\r?$/m.test(screen))).toBe(true);
    });
  });
}
