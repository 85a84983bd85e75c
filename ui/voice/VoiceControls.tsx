// The voice controls of the top bar's right-hand group: shortcut indicator,
// kill switch, speaker, microphone, set-shortcut and API-key buttons, and the
// two error lines.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { invoke, listen } from "../src/bridge";
import { bridgeShortcutFacility } from "./globalShortcut";
import { KeyIcon, KillIcon, MicIcon, ShortcutIcon, SpeakerIcon } from "./icons";
import { VoiceController } from "./VoiceController";
import { VoiceToggles, type VoiceCanvas, type VoiceHost } from "./voiceToggles";
import "./voiceControls.css";

export type VoiceControlsProps = VoiceCanvas & {
  // For tests and embedding; the page's own bridge and browser by default.
  host?: Partial<Omit<VoiceHost, "canvas">>;
};

function defaultHost(): Omit<VoiceHost, "canvas"> {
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

const noDrag = { "data-drag-region": "false" } as const;

export default function VoiceControls(props: VoiceControlsProps) {
  // The canvas's operations change with its state; the controller reads the
  // latest ones at each call.
  const canvasRef = useRef<VoiceCanvas>(props);
  canvasRef.current = props;
  const [toggles] = useState(
    () => new VoiceToggles({ ...defaultHost(), ...props.host, canvas: () => canvasRef.current }),
  );
  useEffect(() => toggles.mount(), [toggles]);
  const state = useSyncExternalStore(toggles.subscribe, toggles.getState);

  const indicatorActive = state.shortcut.toLowerCase().includes("fn");
  return (
    <>
      <span className={`fn-indicator has-tooltip${indicatorActive ? " active" : ""}`} data-tooltip="Active shortcut">
        {state.shortcut}
        <span className="fn-check">✓</span>
      </span>
      <button
        type="button"
        {...noDrag}
        className={`icon-btn kill-btn has-tooltip${state.voiceEnabled ? "" : " active"}`}
        data-tooltip={state.voiceEnabled ? "Disable voice + hotkeys" : "Enable voice + hotkeys"}
        onClick={() => void toggles.setVoiceEnabled(!state.voiceEnabled)}
      >
        <KillIcon />
      </button>
      <button
        type="button"
        {...noDrag}
        className={`icon-btn speaker-btn has-tooltip${state.speakerEnabled ? " active" : ""}`}
        data-tooltip={state.speakerEnabled ? "Mute speaker" : "Unmute speaker"}
        onClick={() => toggles.toggleSpeaker()}
      >
        <SpeakerIcon />
      </button>
      <button
        type="button"
        {...noDrag}
        className={`icon-btn mic-btn has-tooltip${state.voiceActive ? " active" : ""}`}
        data-tooltip={state.voiceActive ? "Stop voice control" : "Start voice control"}
        disabled={!state.voiceEnabled}
        onClick={() => void toggles.toggle()}
      >
        <MicIcon />
      </button>
      <button
        type="button"
        {...noDrag}
        className="icon-btn has-tooltip"
        data-tooltip="Set shortcut"
        onClick={() => toggles.askForShortcut()}
      >
        <ShortcutIcon />
      </button>
      <button
        type="button"
        {...noDrag}
        className="icon-btn api-key-btn has-tooltip"
        data-tooltip="Set Gemini API key"
        onClick={() => void toggles.askForApiKey()}
      >
        <KeyIcon />
      </button>
      {state.voiceError && <span className="voice-error">{state.voiceError}</span>}
      {state.shortcutError && <span className="voice-error">{state.shortcutError}</span>}
    </>
  );
}
