// Whether terminals speak to a screen reader: xterm.js then keeps an
// accessible copy of the screen, which costs work on every write, so it is off
// until the user's setting (or the desktop's accessibility flag) turns it on.

import { createSetting } from "./setting";

export const screenReaderSetting = createSetting<boolean>(false);
