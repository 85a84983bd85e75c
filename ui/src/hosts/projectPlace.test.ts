import { expect, it } from "vitest";
import { projectKey, projectPlace } from "./projectPlace";

it.each([
  ["/home/me/app", "", "/home/me/app"],
  ["build:/srv/app", "build", "/srv/app"],
  ["dev@build:2222:/srv/app", "dev@build:2222", "/srv/app"],
  ["build:/srv/a:/b", "build", "/srv/a:/b"],
  // Not a host in front: a folder here, whatever its name holds.
  ["/home/me/odd:/name", "", "/home/me/odd:/name"],
  ["bad host:/srv", "", "bad host:/srv"],
  ["relative/dir", "", "relative/dir"],
  ["", "", ""],
])("%j is %j %j, and its key again", (key, host, path) => {
  expect(projectPlace(key)).toEqual({ host, path });
  expect(projectKey(projectPlace(key))).toBe(key);
});
