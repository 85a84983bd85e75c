// The page instance's id, presented to the core when the page connects so that
// a reloaded page gets its terminals back and two tabs never take each other's.
//
// A tab keeps it in session storage across reloads. It is taken out of storage
// while the page runs and put back only as the page goes: a tab duplicated
// from a running one copies its session storage, and must not come up as the
// same instance. The desktop window hands the page an id of its own, which
// also survives a crash of its web process (that gives no chance to put
// anything back).

export const INSTANCE_KEY = "loomdeck.instance";

export type InstanceStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** Takes the stored id (or makes one) and arranges for it to be put back when the page goes. */
export function claimInstanceId(
  storage: InstanceStorage | null,
  given: string | undefined,
  newId: () => string,
  onPageHide: (store: () => void) => void,
): string {
  if (given) return given;
  const stored = storage?.getItem(INSTANCE_KEY) ?? null;
  const id = stored && /^[A-Za-z0-9_-]{1,64}$/.test(stored) ? stored : newId();
  storage?.removeItem(INSTANCE_KEY);
  onPageHide(() => storage?.setItem(INSTANCE_KEY, id));
  return id;
}

let instanceId: string | null = null;

function sessionStorageOrNull(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    // Storage can be switched off; the page then simply starts afresh on reload.
    return null;
  }
}

export function pageInstanceId(): string {
  instanceId ??= claimInstanceId(
    sessionStorageOrNull(),
    window.__LOOMDECK_BRIDGE__?.instance,
    () => crypto.randomUUID(),
    (store) => window.addEventListener("pagehide", store),
  );
  return instanceId;
}
