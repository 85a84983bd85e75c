// One value the user (or the desktop) sets and the page follows live: a
// getter, a setter and change listeners. The settings file feeds these; until
// it does, each holds its default.

export type Setting<T> = {
  get: () => T;
  /** Changes the value; listeners run only when it differs. */
  set: (value: T) => void;
  /** Calls `listener` on each change; answers the unsubscribe. */
  subscribe: (listener: (value: T) => void) => () => void;
};

export function createSetting<T>(initial: T): Setting<T> {
  let value = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    get: () => value,
    set: (next) => {
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of [...listeners]) listener(value);
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
