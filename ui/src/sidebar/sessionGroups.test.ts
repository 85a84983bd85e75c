import { expect, it } from "vitest";
import { groupByHost } from "./sessionGroups";

it("groups terminals by host, this machine first, keeping each one's index in the whole list", () => {
  const rows = [{ id: "a", host: "build" }, { id: "b" }, { id: "c", host: "gpu" }, { id: "d", host: "build" }, { id: "e" }];
  expect(groupByHost(rows).map((group) => [group.host, group.rows.map(({ row, index }) => `${row.id}${index + 1}`)])).toEqual([
    ["", ["b2", "e5"]],
    ["build", ["a1", "d4"]],
    ["gpu", ["c3"]],
  ]);
});

it("leaves this machine's group out when only other hosts have terminals, and keeps it for an empty list", () => {
  expect(groupByHost([{ id: "a", host: "build" }]).map((group) => group.host)).toEqual(["build"]);
  expect(groupByHost([])).toEqual([{ host: "", rows: [] }]);
});
