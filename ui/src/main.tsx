import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { installWindowShell } from "./shell/installWindowShell";

installWindowShell();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
