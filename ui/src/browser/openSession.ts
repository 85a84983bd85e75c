// The one way the page opens a terminal session. The shared "terminal:data"
// listener is registered first: the core starts reading the shell's output
// before it answers create_session, and events that arrive while nobody
// listens are gone.

import { linkFor, noteSessionHost } from "./socket";
import { ensureDataListener } from "./dataListener";

/**
 * Starts the default shell in `cwd` (null: the core's default, its user's
 * home) on `host` ("" for this machine); answers the session id. A host's
 * link is made first if need be, and its refusal is the answer.
 */
export async function openSession(cwd: string | null, host = ""): Promise<string> {
  await ensureDataListener();
  const { id } = await linkFor(host).invoke<{ id: string }>("create_session", { shell: null, cwd });
  noteSessionHost(id, host);
  return id;
}
