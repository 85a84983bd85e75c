// The desktop window's global shortcut facility, reached over the bridge.
// The core reports each key action of a registered shortcut as a
// "global-shortcut" event to every page.

import type { Invoke, Listen } from "../bridge/protocol";
import type { GlobalShortcutFacility, ShortcutEvent } from "./shortcut";

// The core answers with plain texts; as errors they carry their message to
// the shortcut error line.
function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

export function bridgeShortcutFacility(invoke: Invoke, listen: Listen): GlobalShortcutFacility {
  const handlers = new Map<string, (event: ShortcutEvent) => void>();
  let listening = false;
  const ensureListening = () => {
    if (listening) return;
    listening = true;
    listen<ShortcutEvent>("global-shortcut", ({ payload }) => handlers.get(payload.shortcut)?.(payload));
  };
  return {
    async register(shortcuts, handler) {
      ensureListening();
      for (const shortcut of shortcuts) {
        await invoke("window:register_shortcut", { shortcut }).catch((reason) => {
          throw asError(reason);
        });
        handlers.set(shortcut, handler);
      }
    },
    async unregister(shortcuts) {
      for (const shortcut of shortcuts) {
        handlers.delete(shortcut);
        await invoke("window:unregister_shortcut", { shortcut }).catch((reason) => {
          throw asError(reason);
        });
      }
    },
    async isRegistered(shortcut) {
      return (await invoke("window:is_shortcut_registered", { shortcut }).catch((reason) => {
        throw asError(reason);
      })) === true;
    },
  };
}
