import { describe, expect, it } from "vitest";
import { HOST_CHOICE_KEY, HostChoice, hostMenuEntries } from "./hostChoice";

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return { values, getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value) };
}

describe("the host new terminals open on", () => {
  it("is kept in storage, and a damaged value is this machine", () => {
    const storage = memoryStorage();
    const choice = new HostChoice(storage);
    let heard = 0;
    choice.subscribe(() => heard++);
    choice.set("dev@build:2222");
    choice.set("dev@build:2222");
    expect([choice.get(), heard, storage.values.get(HOST_CHOICE_KEY)]).toEqual(["dev@build:2222", 1, "dev@build:2222"]);
    expect(new HostChoice(storage).get()).toBe("dev@build:2222");
    expect(new HostChoice(memoryStorage({ [HOST_CHOICE_KEY]: "$(reboot)" })).get()).toBe("");
    choice.set("");
    expect(new HostChoice(storage).get()).toBe("");
  });

  it("works without storage", () => {
    const throwing = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } };
    const choice = new HostChoice(throwing);
    choice.set("build");
    expect(choice.get()).toBe("build");
  });

  it("offers this machine first, then the listed hosts, and keeps a typed pick", () => {
    const listed = [{ name: "build", connected: true }, { name: "gpu", connected: false }];
    expect(hostMenuEntries(listed, "").map((entry) => entry.name)).toEqual(["", "build", "gpu"]);
    expect(hostMenuEntries(listed, "dev@other:2200").map((entry) => [entry.name, entry.connected])).toEqual([
      ["", true],
      ["build", true],
      ["gpu", false],
      ["dev@other:2200", false],
    ]);
  });
});
