import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource/space-grotesk/400.css";
import "@fontsource/space-grotesk/500.css";
import "@fontsource/space-grotesk/600.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/500.css";
import "./styles/app.css";
import "./styles/syntax.css";
import App from "./App";
import { installWindowShell } from "./shell/installWindowShell";
import { installAppearance } from "./browser/appearance";

installWindowShell();
installAppearance();

// The emulator measures its cell once, when it opens: the monospace face must
// be there first, or every terminal keeps the fallback's cell size. The fonts
// come from the page's own server, so this is quick; past the deadline (or on
// a failure) the fallbacks serve.
const FONT_DEADLINE_MS = 1500;
const fontsLoaded = Promise.all([
  document.fonts.load('400 13px "IBM Plex Mono"'),
  document.fonts.load('500 13px "IBM Plex Mono"'),
  document.fonts.load('400 13px "Space Grotesk"'),
]);
const deadline = new Promise((resolve) => setTimeout(resolve, FONT_DEADLINE_MS));

void Promise.race([fontsLoaded, deadline])
  .catch((error) => console.warn("fonts not loaded, using fallbacks", error))
  .finally(() => {
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
  });
