// What the voice controls use of the page by default: the core through the
// bridge, the browser's storage and dialogs, and the Gemini Live controller.

import { invoke, listen } from "../browser/socket";
import { bridgeShortcutFacility } from "./globalShortcut";
import { VoiceController } from "./VoiceController";
import type { VoiceHost } from "./voiceToggles";

export function defaultHost(): Omit<VoiceHost, "canvas"> {
  return {
    invoke,
    listen,
    storage: window.localStorage,
    prompt: (message, proposed) => window.prompt(message, proposed),
    alert: (message) => window.alert(message),
    facility: bridgeShortcutFacility(invoke, listen),
    createController: (settings, deps) => new VoiceController(settings, deps),
  };
}
