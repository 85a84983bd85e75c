// Host names as the core takes them: an alias of ~/.ssh/config or
// [user@]host[:port]. The page checks a typed name before it asks the core,
// with the core's own rule and text, so a bad name is refused where it was
// typed rather than after an ssh attempt. "" is this machine.

export const THIS_MACHINE = "";

// ssh gets the name as one argv element, but the remote shell and ssh's own
// option parser still read it: nothing a shell or an option could take.
const FORBIDDEN = "'\"`$;&|<>(){}*?![]#\\";
const MAX_LENGTH = 255;

/** Why `name` is not a host name, or null when it is one. */
export function hostNameProblem(name: string): string | null {
  if (name.length === 0) return "it is empty";
  if (name.length > MAX_LENGTH) return `it is longer than ${MAX_LENGTH} characters`;
  if (name.startsWith("-")) return "it starts with -";
  for (const char of name) {
    const code = char.codePointAt(0)!;
    if (code <= 0x20 || code === 0x7f || /\s/u.test(char)) return "it holds a space or a control character";
    if (FORBIDDEN.includes(char)) return `it holds ${char}`;
  }
  const port = /:([^:]*)$/.exec(name)?.[1];
  if (port !== undefined && !/^[0-9]{1,5}$/.test(port)) return `its port "${port}" is not a number`;
  if (port !== undefined && (Number(port) < 1 || Number(port) > 65535)) return `its port ${port} is not between 1 and 65535`;
  return null;
}

/** The text the page shows for a name it refuses, in the core's words. */
export function hostNameError(name: string): string | null {
  const problem = hostNameProblem(name);
  return problem === null ? null : `${name} is not a host name: ${problem}`;
}

/** A window's or link's host as stored: absent and "" both mean this machine. */
export function storedHost(value: unknown): string {
  return typeof value === "string" && hostNameProblem(value) === null ? value : THIS_MACHINE;
}

/** How the page names a host to the user. */
export function hostLabel(host: string): string {
  return host === THIS_MACHINE ? "this machine" : host;
}
