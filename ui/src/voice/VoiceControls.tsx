// The voice controls of the top bar's right-hand group: shortcut indicator,
// kill switch, speaker, microphone, set-shortcut and API-key buttons, and the
// two error lines.

import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { shortcutKind } from "./shortcut";
import { KeyIcon, KillIcon, MicIcon, ShortcutIcon, SpeakerIcon } from "./icons";
import { defaultHost } from "./voiceHost";
import { VoiceToggles, type VoiceCanvas, type VoiceHost } from "./voiceToggles";
import "./voiceControls.css";

export type VoiceControlsProps = VoiceCanvas & {
  // For tests and embedding; the page's own bridge and browser by default.
  host?: Partial<Omit<VoiceHost, "canvas">>;
};

type IconButtonProps = {
  className: string;
  tooltip: string;
  onClick: () => void;
  disabled?: boolean;
  children: ReactNode;
};

// Buttons never move the window: they are excluded from the top bar's drag
// region.
function IconButton({ className, tooltip, onClick, disabled, children }: IconButtonProps) {
  return (
    <button
      type="button"
      data-drag-region="false"
      className={`icon-btn has-tooltip ${className}`.trim()}
      data-tooltip={tooltip}
      aria-label={tooltip}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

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
  // The Fn key is the shortcut but the core cannot watch it: the indicator
  // says so and its tooltip gives the remedy; pressing it shows the error.
  const fnUnavailable = shortcutKind(state.shortcut) !== "global" ? state.fnUnavailable : null;
  return (
    <>
      {fnUnavailable ? (
        <button
          type="button"
          data-drag-region="false"
          className="fn-indicator has-tooltip unavailable"
          data-tooltip={`Fn key unavailable: ${fnUnavailable}`}
          onClick={() => toggles.explainFnKey()}
        >
          {state.shortcut}
          <span className="fn-check">!</span>
        </button>
      ) : (
        <span className={`fn-indicator has-tooltip${indicatorActive ? " active" : ""}`} data-tooltip="Active shortcut">
          {state.shortcut}
          <span className="fn-check">✓</span>
        </span>
      )}
      <IconButton
        className={`kill-btn${state.voiceEnabled ? "" : " active"}`}
        tooltip={state.voiceEnabled ? "Disable voice + hotkeys" : "Enable voice + hotkeys"}
        onClick={() => void toggles.setVoiceEnabled(!state.voiceEnabled)}
      >
        <KillIcon />
      </IconButton>
      <IconButton
        className={`speaker-btn${state.speakerEnabled ? " active" : ""}`}
        tooltip={state.speakerEnabled ? "Mute speaker" : "Unmute speaker"}
        onClick={() => toggles.toggleSpeaker()}
      >
        <SpeakerIcon />
      </IconButton>
      <IconButton
        className={`mic-btn${state.voiceActive ? " active" : ""}`}
        tooltip={state.voiceActive ? "Stop voice control" : "Start voice control"}
        disabled={!state.voiceEnabled}
        onClick={() => void toggles.toggle()}
      >
        <MicIcon />
      </IconButton>
      <IconButton className="" tooltip="Set shortcut" onClick={() => void toggles.askForShortcut()}>
        <ShortcutIcon />
      </IconButton>
      <IconButton className="api-key-btn" tooltip="Set Gemini API key" onClick={() => void toggles.askForApiKey()}>
        <KeyIcon />
      </IconButton>
      {state.voiceError && <span className="voice-error">{state.voiceError}</span>}
      {state.shortcutError && <span className="voice-error">{state.shortcutError}</span>}
    </>
  );
}
