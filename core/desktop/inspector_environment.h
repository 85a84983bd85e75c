#pragma once

// WebKitGTK serves its inspector to whoever connects when it finds
// WEBKIT_INSPECTOR_SERVER (the remote inspector WebKitWebDriver uses) or
// WEBKIT_INSPECTOR_HTTP_SERVER (the inspector as a web page) in the
// environment. JavaScript sent through it reads the bridge token, and the
// token starts shells. Outside --automation the window removes every such
// variable before WebKit starts, so a variable left in a session's
// environment, or set by another program, cannot open the window up.

// Removes every WEBKIT_INSPECTOR_* variable from this process's
// environment, and so from the web processes it starts. Call it before any
// other thread runs: the environment has no lock.
void remove_inspector_variables();
