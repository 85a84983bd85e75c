// The page's one settings store. `liveSettings.theme` is the look the user
// chose ("system", "dark", "light"); `liveSettings.subscribe` tells of each
// change.

import { screenReaderSetting } from "../appearance/screenReader";
import { themeChoice } from "../appearance/themeChoice";
import { SettingsStore, type SettingKey } from "../settings/settingsStore";
import { invoke, listen, onReconnect } from "./socket";

export const liveSettings = new SettingsStore();

/** Follows the core's settings from now on; answers the function that stops. */
export function startLiveSettings(log: (message: string) => void): () => void {
  const stop = liveSettings.start({ invoke, listen, log });
  // The look follows the chosen theme (appearance/themeChoice), and the
  // terminals speak to a screen reader when the setting or the desktop asks.
  const followTheme = () => {
    themeChoice.set(liveSettings.theme);
    screenReaderSetting.set(liveSettings.getSnapshot().settings["terminal.screenReader"] || window.__LOOMDECK_DESKTOP_SCREEN_READER__ === true);
  };
  followTheme();
  const stopTheme = liveSettings.subscribe(followTheme);
  // A change announced while the socket was down would be missed.
  const stopReconnect = onReconnect(() => {
    liveSettings.refresh(invoke).catch((error) => log(`get_settings failed: ${String(error)}`));
  });
  return () => {
    stop();
    stopReconnect();
    stopTheme();
  };
}

/** Changes one setting; rejects with the core's exact text. */
export const changeSetting = (key: string, value: unknown) => liveSettings.change(invoke, key as SettingKey, value);
