// React's view of the page's settings store.

import { useSyncExternalStore } from "react";
import { liveSettings } from "../browser/liveSettings";
import type { SettingsSnapshot } from "../settings/settingsStore";

export function useSettings(): SettingsSnapshot {
  return useSyncExternalStore(liveSettings.subscribe, liveSettings.getSnapshot);
}
