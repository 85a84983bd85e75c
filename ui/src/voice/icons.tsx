// Inline icons of the voice controls, drawn in the current text colour.

const common = {
  viewBox: "0 0 24 24",
  "aria-hidden": true,
  focusable: false,
} as const;

export function KillIcon() {
  return (
    <svg {...common}>
      <path d="M6 7l12 10" stroke="currentColor" strokeWidth={1.8} fill="none" />
      <path d="M8 5h8l2 2v10l-2 2H8l-2-2V7z" stroke="currentColor" strokeWidth={1.4} fill="none" />
    </svg>
  );
}

export function SpeakerIcon() {
  return (
    <svg {...common}>
      <path d="M4 10h4l5-4v12l-5-4H4z" fill="currentColor" />
      <path d="M16 9a3 3 0 0 1 0 6" stroke="currentColor" strokeWidth={1.6} fill="none" />
    </svg>
  );
}

export function MicIcon() {
  return (
    <svg {...common}>
      <path d="M12 14a3 3 0 0 0 3-3V7a3 3 0 1 0-6 0v4a3 3 0 0 0 3 3z" fill="currentColor" />
      <path d="M6 11a6 6 0 0 0 12 0h-2a4 4 0 1 1-8 0H6zM11 17h2v3h-2z" fill="currentColor" />
    </svg>
  );
}

export function ShortcutIcon() {
  return (
    <svg {...common}>
      <path
        d="M12 5a2 2 0 0 0-2 2v2H8a2 2 0 0 0-2 2v2h2v-2h2v2a2 2 0 0 0 2 2h2v2a2 2 0 0 0 2 2h2v-2h-2v-2h2a2 2 0 0 0 2-2V9h-2v2h-2V9a2 2 0 0 0-2-2h-2V5h-2z"
        fill="currentColor"
      />
    </svg>
  );
}

export function KeyIcon() {
  return (
    <svg {...common}>
      <circle cx="8" cy="12" r="3.5" stroke="currentColor" strokeWidth={1.6} fill="none" />
      <path d="M11.5 12H20M17 12v3M20 12v2" stroke="currentColor" strokeWidth={1.6} fill="none" />
    </svg>
  );
}
