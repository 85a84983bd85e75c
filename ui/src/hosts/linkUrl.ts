// The addresses of the page's sockets on the local bridge: `/bridge` for
// this machine, `/host` for a host the local core has an ssh link to. Both
// name the same page instance, so sessions on every host belong to this page.
//
// ack=1: the page acknowledges the terminal output it has parsed, which
// paces what the core sends it; binary=1: the core's JSON comes in binary
// frames, which the browser hands over far more cheaply than text frames;
// output_frames=1: terminal output comes in binary
// frames of its own, without JSON (bridge/outputFrame.ts).

export type LinkAddress = { bridgeHost: string; token: string; instance: string };

export function localSocketUrl({ bridgeHost, token, instance }: LinkAddress): string {
  return (
    `ws://${bridgeHost}/bridge?token=${encodeURIComponent(token)}&ack=1&binary=1&output_frames=1` +
    `&instance=${encodeURIComponent(instance)}`
  );
}

export function hostSocketUrl(host: string, { bridgeHost, token, instance }: LinkAddress): string {
  return (
    `ws://${bridgeHost}/host?name=${encodeURIComponent(host)}&token=${encodeURIComponent(token)}` +
    `&instance=${encodeURIComponent(instance)}&ack=1&binary=1&output_frames=1`
  );
}
