// A throwaway OpenSSH server on 127.0.0.1 for the tests of terminals on other
// machines: its own host key, one authorized key, and a client configuration
// that names it `testhost`. Nothing of the machine's own ssh set-up is used or
// changed; `stop` ends the server by its pid.

import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer, connect } from "node:net";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";
import { pollFor } from "./harness";

export const SSHD = "/usr/sbin/sshd";

export type SshServer = {
  port: number;
  /** The client configuration: `Host testhost` (the authorized key) and `Host refused` (a key the server does not know). */
  config: string;
  /** An executable that runs `ssh -F config "$@"`: what the core is told to run as its ssh. */
  sshWrapper: string;
  folder: string;
  stop: () => Promise<void>;
};

export function sshdAvailable(): boolean {
  return existsSync(SSHD);
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });
}

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

function keyPair(path: string): void {
  execFileSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-C", "loomdeck-test", "-f", path]);
}

export async function startSshServer(): Promise<SshServer> {
  const folder = mkdtempSync(join(tmpdir(), "loomdeck-sshd-"));
  chmodSync(folder, 0o700);
  // sshd's privilege separation wants this folder to exist.
  mkdirSync("/run/sshd", { recursive: true, mode: 0o755 });
  keyPair(join(folder, "host_key"));
  keyPair(join(folder, "client_key"));
  keyPair(join(folder, "stranger_key"));
  execFileSync("cp", [join(folder, "client_key.pub"), join(folder, "authorized_keys")]);
  const port = await freePort();
  const user = userInfo().username;
  const sshdConfig = join(folder, "sshd_config");
  writeFileSync(
    sshdConfig,
    [
      `Port ${port}`,
      "ListenAddress 127.0.0.1",
      `HostKey ${join(folder, "host_key")}`,
      `AuthorizedKeysFile ${join(folder, "authorized_keys")}`,
      `PidFile ${join(folder, "sshd.pid")}`,
      "StrictModes no",
      "UsePAM no",
      "PermitRootLogin yes",
      "PasswordAuthentication no",
      "KbdInteractiveAuthentication no",
      "PrintMotd no",
      "LogLevel ERROR",
      "",
    ].join("\n"),
  );
  const config = join(folder, "ssh_config");
  const common = [
    "  HostName 127.0.0.1",
    `  Port ${port}`,
    `  User ${user}`,
    "  IdentitiesOnly yes",
    "  UserKnownHostsFile /dev/null",
    "  StrictHostKeyChecking no",
    "  BatchMode yes",
    "  LogLevel ERROR",
  ];
  writeFileSync(
    config,
    [
      "Host testhost",
      ...common,
      `  IdentityFile ${join(folder, "client_key")}`,
      "Host refused",
      ...common,
      `  IdentityFile ${join(folder, "stranger_key")}`,
      "",
    ].join("\n"),
  );
  const sshWrapper = join(folder, "ssh");
  writeFileSync(sshWrapper, `#!/bin/sh\nexec ssh -F '${config}' "$@"\n`, { mode: 0o755 });

  const child: ChildProcess = spawn(SSHD, ["-D", "-e", "-f", sshdConfig], { stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr?.setEncoding("utf8").on("data", (chunk: string) => (errors += chunk));
  await pollFor(
    async () => {
      if (child.exitCode !== null) throw new Error(`sshd exited ${child.exitCode}: ${errors}`);
      return accepts(port);
    },
    "the test sshd to listen",
    10_000,
  );
  return {
    port,
    config,
    sshWrapper,
    folder,
    stop: async () => {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((resolve) => child.once("exit", resolve));
      }
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
