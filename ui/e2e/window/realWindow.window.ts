// The steps of realWindow.cases.ts in the desktop window itself, driven by
// WebKitWebDriver (scripts/window-tests.sh runs it under Xvfb and openbox).
import { windowSurface } from "./surfaces";
import { defineRealWindowCases } from "./realWindow.cases";

defineRealWindowCases("window", windowSurface);
