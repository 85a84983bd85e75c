// The steps of realWindow.cases.ts in Chromium against `tessaloom --serve`.
import { chromiumSurface } from "./surfaces";
import { defineRealWindowCases } from "./realWindow.cases";

defineRealWindowCases("chromium", chromiumSurface);
