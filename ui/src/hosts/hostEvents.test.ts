import { expect, it } from "vitest";
import { EVENTS } from "../bridge/protocol";
import { passesFromHost } from "./hostEvents";

it("lets a host's session events through and keeps its machine's own events from the page", () => {
  expect(EVENTS.filter(passesFromHost)).toEqual(["terminal:data", "terminal:process", "terminal:exit"]);
  expect(["settings:changed", "ctl:request", "hosts:changed", "global-shortcut"].some(passesFromHost)).toBe(false);
});
