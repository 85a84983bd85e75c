// Projects end to end: the picker at start, the first terminal of a folder,
// the sidebar's tree and file windows, and a canvas saved, reloaded and
// restored with fresh shells. One page walks through them in order.

import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { OUTPUT_DIR, connectBridge, launchBrowser, openPage, pollFor, startCore, type BridgeClient, type Core } from "./harness";
import { writeProjectFiles } from "./fixtures";
import {
  activeId as activeIdOf,
  dragBy,
  recentLines,
  transform as transformOf,
  waitForPrompt,
  windows as windowsOf,
} from "./canvasPage";
import type { CanvasWindow } from "../src/canvas/canvasWindow";

let home: string;
let core: Core;
let browser: Browser;
let page: Page;
let client: BridgeClient;

const windows = () => windowsOf(page);
const activeId = () => activeIdOf(page);
const transform = () => transformOf(page);
const recentText = async (sessionId: string) => (await recentLines(page, sessionId, 200)).join("\n");
const row = (name: string) => page.locator(".tree-row", { has: page.locator(".tree-name", { hasText: new RegExp(`^${name}$`) }) });
const windowElement = (id: string) => page.locator(`.terminal-window[data-window-id="${id}"]`);

async function savedDocument(): Promise<any> {
  const text = await client.invoke<string | null>("load_canvas_state", { projectPath: home });
  return text ? JSON.parse(text) : null;
}

/** Runs a command in a session and waits for its marker to come back through the page's output store. */
async function shellAnswers(sessionId: string, marker: string): Promise<string> {
  await client.invoke("write_session", { id: sessionId, data: `echo ${marker}-$((40+2)); pwd\r` });
  return pollFor(async () => {
    const text = await recentText(sessionId);
    return text.includes(`${marker}-42`) ? text : null;
  }, `output of ${marker} in ${sessionId}`);
}

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "loomdeck-projects-"));
  writeProjectFiles(home);
  mkdirSync(OUTPUT_DIR, { recursive: true });
  core = await startCore({ home });
  browser = await launchBrowser();
  client = await connectBridge(core);
  page = await openPage(browser, core);
});

afterAll(async () => {
  await client?.close();
  await browser?.close();
  await core?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

describe("a first start", () => {
  it("shows the picker, refuses a folder that does not exist and opens the home folder", async () => {
    const picker = page.locator(".project-picker");
    await picker.waitFor();
    expect(await page.locator(".project-title").textContent()).toBe("Open Project");
    expect(await page.locator(".project-list").count()).toBe(0);

    await page.locator(".project-input").fill(join(home, "no-such-folder"));
    await page.getByRole("button", { name: "Open", exact: true }).click();
    await page.locator(".project-error", { hasText: "Folder not found" }).waitFor();
    await page.screenshot({ path: join(OUTPUT_DIR, "projects-picker.png") });

    await page.getByRole("button", { name: "Use Home Folder" }).click();
    await picker.waitFor({ state: "detached" });
    expect(await page.locator(".sidebar-input").inputValue()).toBe(home);

    const [terminal] = await pollFor(async () => {
      const list = await windows();
      return list.length === 1 ? list : null;
    }, "the first terminal");
    expect(terminal).toMatchObject({ type: "terminal", x: 160, y: 160, width: 520, height: 320 });
    expect(await shellAnswers(terminal.sessionId!, "first")).toContain(`\n${home}`);
  });
});

describe("the sidebar", () => {
  it("lists the folder, expands and collapses a folder with its count", async () => {
    for (const name of ["docs", "src", "big.log", "logo.png"]) await row(name).waitFor();
    const names = await page.locator(".sidebar-tree .tree-row:not(.root-row) .tree-name").allTextContents();
    expect(names.indexOf("docs")).toBeLessThan(names.indexOf("big.log"));

    await row("src").click();
    await row("app.ts").waitFor();
    expect(await row("src").locator(".tree-caret").textContent()).toBe("▾");
    expect(await row("src").locator(".tree-count").textContent()).toBe("1");
    expect(await row("app.ts").locator(".tree-icon").getAttribute("class")).toBe("tree-icon code");
    expect(await row("src").getAttribute("class")).toBe("tree-row selected");

    await row("src").click();
    await row("app.ts").waitFor({ state: "detached" });
    expect(await row("src").locator(".tree-caret").textContent()).toBe("▸");
    expect(await row("src").locator(".tree-count").count()).toBe(0);
  });

  it("opens a TypeScript file once, coloured, however often it is clicked", async () => {
    // The keyword colour below is the dark theme's.
    await page.emulateMedia({ colorScheme: "dark" });
    await row("src").click();
    await row("app.ts").click();
    await row("app.ts").click();
    const code = page.locator(".file-window .file-code code");
    await code.waitFor();
    const keyword = code.locator(".hljs-keyword").first();
    expect(await keyword.evaluate((element) => getComputedStyle(element).color)).toBe("rgb(244, 112, 103)");
    const files = (await windows()).filter((win) => win.type === "file");
    expect(files.map((win) => win.path)).toEqual([join(home, "src", "app.ts")]);
    expect(await page.locator(".file-window .terminal-title").getAttribute("title")).toBe(join(home, "src", "app.ts"));
  });

  it("shows an image, and the core's refusal for a file over the text limit", async () => {
    await row("logo.png").click();
    const image = page.locator("img.file-media");
    await image.waitFor();
    expect(await image.getAttribute("src")).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
    expect(await image.getAttribute("alt")).toBe("logo.png");
    await pollFor(() => image.evaluate((element: HTMLImageElement) => element.complete && element.naturalWidth === 160), "the image decoded");

    await row("big.log").click();
    await page.locator(".file-status.error", { hasText: "File too large to preview (2000001 bytes)." }).waitFor();
  });

  it("hides and shows itself, keeping its tree", async () => {
    await page.locator(".root-row").click();
    await page.locator(".app.sidebar-collapsed").waitFor();
    const handle = page.locator(".sidebar-handle");
    await handle.waitFor();
    expect(await page.locator(".sidebar-toggle").getAttribute("title")).toBe("Show sidebar");
    await handle.click();
    await page.locator(".app:not(.sidebar-collapsed)").waitFor();
    await handle.waitFor({ state: "detached" });
    expect(await page.locator(".sidebar-toggle").getAttribute("title")).toBe("Hide sidebar");
    await row("app.ts").waitFor();
  });
});

describe("a saved canvas", () => {
  it("comes back in a new page with its names, geometry, stacking and fresh shells", async () => {
    // Close the two media windows so that the canvas holds two terminals and app.ts.
    for (const name of ["big.log", "logo.png"]) {
      const win = (await windows()).find((candidate) => candidate.name === name)!;
      await windowElement(win.id).locator(".close-btn").click();
    }
    await page.getByRole("button", { name: "+ Terminal" }).click();
    await pollFor(async () => (await windows()).filter((win) => win.type === "terminal").length === 2, "a second terminal");

    // Renaming from the list also focuses the first terminal, which raises it
    // above the second one that overlaps its title bar.
    const first = (await windows()).find((win) => win.type === "terminal")!;
    page.once("dialog", (dialog) => void dialog.accept("  builder  "));
    await page.locator(".session-row", { hasText: first.name }).dblclick();
    await windowElement(first.id).locator(".terminal-title", { hasText: "builder" }).waitFor();
    expect(await page.locator(".session-row.active .session-name").textContent()).toBe("builder");

    const box = (await windowElement(first.id).locator(".terminal-header").boundingBox())!;
    await dragBy(page, { x: box.x + 120, y: box.y + 10 }, 100, 60);

    const before = await pollFor(async () => {
      const list = await windows();
      const moved = list.find((win) => win.id === first.id)!;
      return moved.name === "builder" && moved.x === 260 && moved.y === 220 ? list : null;
    }, "the moved and renamed window");
    expect(await activeId()).toBe(first.id);
    const saved = await pollFor(async () => {
      const doc = await savedDocument();
      return doc?.windows?.some((entry: CanvasWindow) => entry.name === "builder" && entry.x === 260) ? doc : null;
    }, "the autosave");
    expect(saved.projectPath).toBe(home);

    // A reload would take the running shells back; a new page (a new
    // instance) starts from the picker and the saved canvas.
    await page.close();
    page = await openPage(browser, core);
    const item = page.locator(".project-item", { hasText: home });
    await item.waitFor();
    expect(await item.locator(".project-name").textContent()).toBe(home.split("/").pop());
    await page.screenshot({ path: join(OUTPUT_DIR, "projects-picker-saved.png") });
    await item.click();

    const after = await pollFor(async () => {
      const list = await windows();
      return list.length === before.length ? list : null;
    }, "the restored windows");
    const shape = (list: CanvasWindow[]) => list.map(({ type, name, x, y, width, height, z, path }) => ({ type, name, x, y, width, height, z, path }));
    expect(shape(after)).toEqual(shape(before));
    for (const [index, win] of after.entries()) {
      expect(win.id).not.toBe(before[index].id);
      if (win.type === "terminal") expect(win.sessionId).not.toBe(before[index].sessionId);
    }
    const builder = after.find((win) => win.name === "builder")!;
    expect(await activeId()).toBe(builder.id);
    // The shell's first prompt, sent before any window existed, is not lost.
    await waitForPrompt(page, builder.sessionId!);

    for (const win of after.filter((candidate) => candidate.type === "terminal")) {
      expect(await shellAnswers(win.sessionId!, `restored-${win.name}`)).toContain(`\n${home}`);
    }
    await page.locator(".file-window .file-code code .hljs-keyword").first().waitFor();
    await row("src").waitFor();
    await page.screenshot({ path: join(OUTPUT_DIR, "projects-restored.png") });
    const fileWindow = after.find((win) => win.type === "file")!;
    // Its left part lies under a terminal; a press on the right end of its title bar raises it.
    await windowElement(fileWindow.id).locator(".terminal-header").click({ position: { x: 460, y: 12 } });
    await windowElement(fileWindow.id).screenshot({ path: join(OUTPUT_DIR, "projects-file-window.png") });
  });

  it("replaces the canvas when the sidebar's path names another saved project on Enter, ending the replaced shells", async () => {
    const other = join(home, "docs");
    const state = JSON.stringify({
      version: 1,
      projectPath: other,
      lastUsed: 1,
      transform: { x: 0, y: 40, scale: 0.5 },
      activeId: "an id from another page",
      windows: [
        { type: "file", name: "notes", path: join(other, "notes.md"), x: 0, y: 0, width: 400, height: 300, z: 3 },
        { type: "terminal", name: "docs-shell", x: 500, y: 0, width: 600, height: 300, z: 2 },
      ],
      activeIndex: 1,
    });
    await client.invoke("save_canvas_state", { projectPath: other, state });
    const replaced = (await windows()).filter((win) => win.type === "terminal").map((win) => win.sessionId!);

    // Typed key by key, as slowly as a person types (longer than the
    // autosave's delay), the path passes through "<home>/d" and the rest:
    // nothing switches, and nothing is saved, before Enter.
    await page.locator(".sidebar-input").fill(home);
    await page.locator(".sidebar-input").pressSequentially(other.slice(home.length), { delay: 700 });
    const projects = await client.invoke<{ path: string }[]>("list_saved_projects");
    expect(projects.map((project) => project.path).filter((path) => other.startsWith(path) && path !== other && path !== home)).toEqual([]);
    expect((await windows()).filter((win) => win.type === "terminal").map((win) => win.sessionId!)).toEqual(replaced);
    await page.locator(".sidebar-input").press("Enter");
    const restored = await pollFor(async () => {
      const list = await windows();
      return list.some((win) => win.name === "docs-shell") ? list : null;
    }, "the other project's canvas");
    expect(restored.map(({ name, x, y, z }) => ({ name, x, y, z }))).toEqual([
      { name: "notes", x: 0, y: 0, z: 3 },
      { name: "docs-shell", x: 500, y: 0, z: 2 },
    ]);
    expect(await transform()).toEqual({ x: 0, y: 40, scale: 0.5 });
    expect(await activeId()).toBe(restored[1].id);
    await row("notes.md").waitFor();
    expect(await shellAnswers(restored[1].sessionId!, "docs")).toContain(`\n${other}`);
    for (const sessionId of replaced) {
      await pollFor(
        () => client.invoke("write_session", { id: sessionId, data: "" }).then(() => false, (error) => error === "session not found"),
        `session ${sessionId} ended`,
      );
    }
  });
});
