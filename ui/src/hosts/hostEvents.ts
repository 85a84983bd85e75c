// Which events of another host's core reach the page's listeners: what it
// says of its sessions (their output, their foreground program, their end).
// The rest of what it says (its settings file changed, its own hosts, a
// request of its command line, its keys) is about that machine, not about
// this page, whose settings, keys, notices and `ctl` are this machine's.

const SESSION_EVENTS: ReadonlySet<string> = new Set(["terminal:data", "terminal:process", "terminal:exit"]);

export function passesFromHost(event: string): boolean {
  return SESSION_EVENTS.has(event);
}
