// Helpers for driving the canvas page in the browser tests and the benchmark.

import type { Page } from "playwright-core";
import type { CanvasWindow } from "../src/canvas/canvasWindow";
import type { Transform } from "../src/canvas/viewport";
import { pollFor } from "./harness";

export async function waitForCanvas(page: Page): Promise<void> {
  await pollFor(() => page.evaluate(() => Boolean(window.__loomdeck && document.querySelector(".canvas"))), "the canvas");
}

export function windows(page: Page): Promise<CanvasWindow[]> {
  return page.evaluate(() => window.__loomdeck!.getWindows());
}

export function activeId(page: Page): Promise<string | null> {
  return page.evaluate(() => window.__loomdeck!.getActiveId());
}

export function transform(page: Page): Promise<Transform> {
  return page.evaluate(() => window.__loomdeck!.getTransform());
}

export function screenText(page: Page, sessionId: string): Promise<string> {
  return page.evaluate((id) => window.__loomdeck!.screenText(id), sessionId);
}

export function recentLines(page: Page, sessionId: string, n?: number): Promise<string[]> {
  return page.evaluate(([id, count]) => window.__loomdeck!.getRecentOutput(id as string, count as number | undefined).lines, [
    sessionId,
    n,
  ] as const);
}

/** Waits until the canvas holds `count` windows and returns them. */
export async function waitForWindowCount(page: Page, count: number): Promise<CanvasWindow[]> {
  return pollFor(async () => {
    const list = await windows(page);
    return list.length === count ? list : null;
  }, `${count} windows`);
}

/** Waits until the terminal's emulator is registered and its shell has printed a prompt. */
export async function waitForPrompt(page: Page, sessionId: string): Promise<void> {
  await pollFor(async () => /[$#] *$/m.test(await screenText(page, sessionId)), `a prompt in ${sessionId}`, 20_000);
}

export async function windowBox(page: Page, id: string) {
  const box = await page.locator(`[data-window-id="${id}"]`).boundingBox();
  if (!box) throw new Error(`window ${id} is not shown`);
  return box;
}

/** Presses, moves in steps and releases the primary button, as a hand would. */
export async function dragBy(page: Page, from: { x: number; y: number }, dx: number, dy: number): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps: 5 });
  await page.mouse.up();
}

export async function clickTimes(page: Page, selector: string, times: number): Promise<void> {
  for (let press = 0; press < times; press++) await page.click(selector);
}

export async function typeInto(page: Page, sessionId: string, text: string): Promise<void> {
  await page.locator(`[data-window-id="${sessionId}"] .terminal-body`).click();
  await page.keyboard.type(text);
}
