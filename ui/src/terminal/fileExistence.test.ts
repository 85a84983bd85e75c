import { describe, expect, it } from "vitest";
import { FileExistence } from "./fileExistence";

describe("FileExistence", () => {
  const entries = [
    { name: "x.ts", path: "/p/src/x.ts", is_dir: false },
    { name: "lib", path: "/p/src/lib", is_dir: true },
  ];

  it("answers files only, listing each folder once while the listing is fresh", async () => {
    const asked: string[] = [];
    let now = 0;
    const existence = new FileExistence(async (path) => {
      asked.push(path);
      return entries;
    }, () => now);
    expect(await existence.isFile("/p/src/x.ts")).toBe(true);
    expect(await existence.isFile("/p/src/lib")).toBe(false);
    expect(await existence.isFile("/p/src/gone.ts")).toBe(false);
    expect(asked).toEqual(["/p/src"]);
    now = 6000;
    await existence.isFile("/p/src/x.ts");
    expect(asked).toEqual(["/p/src", "/p/src"]);
  });

  it("treats a folder that cannot be listed as holding nothing", async () => {
    const existence = new FileExistence(() => Promise.reject("No such file or directory (os error 2)"));
    expect(await existence.isFile("/nowhere/x.ts")).toBe(false);
  });
});
