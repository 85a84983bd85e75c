// Where a project folder is: on this machine ("/home/me/app") or on another
// host, written `host:/path` ("build:/srv/app", "dev@build:2222:/srv/app").
// The written form is the project's key everywhere the page keeps one (the
// canvas document, the saved-project list), so a host's folder and a local
// folder of the same path are different projects.

import { hostNameProblem, THIS_MACHINE } from "./hostName";

export type ProjectPlace = { host: string; path: string };

/** The host and folder of a project key; anything not `host:/path` with a valid host is a folder here. */
export function projectPlace(key: string): ProjectPlace {
  // The first ":/" ends the host: a host name holds no "/", a path may hold ":/".
  const split = key.indexOf(":/");
  if (split > 0) {
    const host = key.slice(0, split);
    if (!host.includes("/") && hostNameProblem(host) === null) return { host, path: key.slice(split + 1) };
  }
  return { host: THIS_MACHINE, path: key };
}

/** The key of a folder on `host`. */
export function projectKey({ host, path }: ProjectPlace): string {
  return host === THIS_MACHINE ? path : `${host}:${path}`;
}
