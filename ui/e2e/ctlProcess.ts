// Runs `tessaloom ctl` as a script would, finding the instance through the
// runtime folder given (never a TESSALOOM_URL of the environment).

import { spawn } from "node:child_process";

export type CtlOutcome = { status: number | null; stdout: string; stderr: string };

export function runCtl(runtimeDir: string, args: string[]): Promise<CtlOutcome> {
  return new Promise((resolve, reject) => {
    const child = spawn(process.env.TESSALOOM_BIN!, ["ctl", ...args], {
      env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir, TESSALOOM_URL: "" },
    });
    let stdout = "";
    let stderr = "";
    child.stdout.setEncoding("utf8").on("data", (chunk: string) => (stdout += chunk));
    child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
    child.on("error", reject);
    child.on("close", (status) => resolve({ status, stdout, stderr }));
  });
}
