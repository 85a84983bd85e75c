import { describe, expect, it } from "vitest";
import { claimInstanceId, INSTANCE_KEY } from "./instanceId";

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    removeItem: (key: string) => void values.delete(key),
  };
}

describe("the page instance id", () => {
  it.each([
    { behaviour: "a reload presents the id the tab had", stored: "tab-1", given: undefined, expected: "tab-1" },
    { behaviour: "a new tab makes one", stored: undefined, given: undefined, expected: "new-id" },
    { behaviour: "a damaged stored id is replaced", stored: "a b/c", given: undefined, expected: "new-id" },
    { behaviour: "the desktop window's own id wins", stored: "tab-1", given: "window-id", expected: "window-id" },
  ])("$behaviour", ({ stored, given, expected }) => {
    const storage = memoryStorage(stored === undefined ? {} : { [INSTANCE_KEY]: stored });
    expect(claimInstanceId(storage, given, () => "new-id", () => {})).toBe(expected);
  });

  it("is out of storage while the page runs, so a duplicated tab is a new instance, and back once it goes", () => {
    const storage = memoryStorage({ [INSTANCE_KEY]: "tab-1" });
    let pageHide = () => {};
    expect(claimInstanceId(storage, undefined, () => "new-id", (store) => (pageHide = store))).toBe("tab-1");
    const duplicate = memoryStorage(Object.fromEntries(storage.values));
    expect(claimInstanceId(duplicate, undefined, () => "other-id", () => {})).toBe("other-id");
    pageHide();
    expect(storage.getItem(INSTANCE_KEY)).toBe("tab-1");
  });
});
