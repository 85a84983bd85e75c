// The one way the page opens a terminal session. The shared "terminal:data"
// listener is registered first: the core starts reading the shell's output
// before it answers create_session, and events that arrive while nobody
// listens are gone.

import { invoke } from "./socket";
import { ensureDataListener } from "./dataListener";

/** Starts the default shell in `cwd` (null: the core's default); answers the session id. */
export async function openSession(cwd: string | null): Promise<string> {
  await ensureDataListener();
  const { id } = await invoke<{ id: string }>("create_session", { shell: null, cwd });
  return id;
}
