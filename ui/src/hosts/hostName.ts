// Host names as the core takes them: an alias of ~/.ssh/config or
// [user@]host[:port]. The page checks a typed name before it asks the core,
// with the core's own rule and text, so a bad name is refused where it was
// typed rather than after an ssh attempt. "" is this machine.

export const THIS_MACHINE = "";

// ssh gets the name as one argv element, but the remote shell and ssh's own
// option parser still read it: nothing a shell or an option could take.
const FORBIDDEN = "'\"`$;&|<>(){}*?![]#\\";
const MAX_LENGTH = 255;

const LONGEST_SHOWN = 40;

/** Why `name` is not a host name, or null when it is one; the core checks in the same order. */
export function hostNameProblem(name: string): string | null {
  if (name.length === 0) return "it is empty";
  if (name.length > MAX_LENGTH) return `longer than ${MAX_LENGTH} characters`;
  for (const char of name) {
    const code = char.codePointAt(0)!;
    if (code <= 0x20 || code === 0x7f || /\s/u.test(char)) return "it holds a space or a control character";
    if (FORBIDDEN.includes(char)) return `the character ${char} is not allowed`;
  }
  if (name.startsWith("-")) return "it starts with -";
  let destination = name;
  // One colon separates a port; more than one is an IPv6 address.
  if (name.split(":").length === 2) {
    const [before, port] = name.split(":");
    if (!/^[0-9]{1,5}$/.test(port) || Number(port) < 1 || Number(port) > 65535) return "the port must be a number from 1 to 65535";
    destination = before;
  }
  const at = destination.lastIndexOf("@");
  const host = at < 0 ? destination : destination.slice(at + 1);
  if (host === "") return "the host is missing";
  if (at === 0) return "the user before @ is missing";
  if (host.startsWith("-")) return "the host starts with -";
  return null;
}

/** The text the page shows for a name it refuses: the core's own. */
export function hostNameError(name: string): string | null {
  if (name.length === 0) return "a host name must not be empty";
  const problem = hostNameProblem(name);
  if (problem === null) return null;
  const shown = name.length > MAX_LENGTH ? name.slice(0, LONGEST_SHOWN) : name;
  return `${shown} is not a host name: ${problem}`;
}

/** A window's or link's host as stored: absent and "" both mean this machine. */
export function storedHost(value: unknown): string {
  return typeof value === "string" && hostNameProblem(value) === null ? value : THIS_MACHINE;
}

/** How the page names a host to the user. */
export function hostLabel(host: string): string {
  return host === THIS_MACHINE ? "this machine" : host;
}
