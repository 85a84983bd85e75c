// Makes this page the one that answers the command line: it tells the core
// that it hosts the canvas, then carries out each "ctl:request" event and
// sends back its result or error text with "ctl:reply".

import { carryOutCtlRequest, CtlError, type CtlCanvas } from "./ctlRequests";

export type CtlRequest = { requestId: number; verb: string; args?: Record<string, unknown> };

export type CtlBridge = {
  invoke: (cmd: "ctl:host_canvas" | "ctl:reply", args?: Record<string, unknown>) => Promise<unknown>;
  listen: <T>(event: "ctl:request", handler: (event: { payload: T }) => void) => () => void;
  log: (message: string) => void;
};

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Starts answering; the returned function stops it. */
export function hostCtlRequests(canvas: () => CtlCanvas, bridge: CtlBridge): () => void {
  const unlisten = bridge.listen<CtlRequest>("ctl:request", ({ payload }) => {
    const { requestId, verb, args } = payload;
    carryOutCtlRequest(verb, args ?? {}, canvas())
      .then(
        (result) => bridge.invoke("ctl:reply", { requestId, result: result ?? null }),
        (error) => {
          // A core command's own failure (say, a session that is gone) is
          // as much the caller's answer as a target that matches nothing.
          if (!(error instanceof CtlError)) bridge.log(`ctl ${verb} failed: ${errorText(error)}`);
          return bridge.invoke("ctl:reply", { requestId, error: errorText(error) });
        },
      )
      .catch((error) => bridge.log(`ctl reply failed: ${errorText(error)}`));
  });
  bridge.invoke("ctl:host_canvas").catch((error) => bridge.log(`ctl host failed: ${errorText(error)}`));
  return unlisten;
}
