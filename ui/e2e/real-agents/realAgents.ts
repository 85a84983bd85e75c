// The real agent CLIs, as a user runs them, offline: where the pinned copies
// are installed, the home folder each needs to start straight at its prompt
// against the fake model API, and readers of the stores where each keeps its
// conversations, so a test can check what the page bound against what the
// agent itself wrote.

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

export type AgentKind = "claude" | "codex" | "gemini";
export const AGENT_KINDS: AgentKind[] = ["claude", "codex", "gemini"];

/**
 * Where scripts/install-real-agents.sh put the pinned CLIs: the build
 * folder's cache, or REAL_AGENTS_DIR when set. Tests are skipped when it is
 * missing, since a page-only checkout has no reason to download them.
 */
export function realAgentsBinDir(): string | null {
  const root = process.env.REAL_AGENTS_DIR ?? resolve(process.cwd(), "..", process.env.BUILD ?? "build", "real-agents");
  const bin = join(root, "node_modules", ".bin");
  return AGENT_KINDS.every((kind) => existsSync(join(bin, kind))) ? bin : null;
}

/**
 * What the user's shell sets for agents that talk to `apiUrl`. It goes in
 * the shell's start-up file, as a user keeps such settings: the core takes
 * agent credentials and base URLs out of the environment it was started
 * with before a terminal inherits it. Any request that is not for
 * 127.0.0.1 goes to the fake's proxy side, which refuses and records it, so
 * nothing leaves the machine unnoticed.
 */
export function agentEnvironment(apiUrl: string, binDir: string): Record<string, string> {
  return {
    PATH: `${binDir}:$PATH`,
    ANTHROPIC_BASE_URL: apiUrl,
    ANTHROPIC_AUTH_TOKEN: "fake-token",
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
    DISABLE_AUTOUPDATER: "1",
    DISABLE_TELEMETRY: "1",
    DISABLE_ERROR_REPORTING: "1",
    GOOGLE_GEMINI_BASE_URL: apiUrl,
    GEMINI_API_KEY: "fake-key",
    GEMINI_TELEMETRY_ENABLED: "false",
    HTTPS_PROXY: apiUrl,
    HTTP_PROXY: apiUrl,
    https_proxy: apiUrl,
    http_proxy: apiUrl,
    NO_PROXY: "127.0.0.1,localhost",
    no_proxy: "127.0.0.1,localhost",
  };
}

/**
 * Writes what each CLI reads at start so it opens at its prompt in
 * `project`: onboarding done, the folder trusted, the fake API chosen,
 * updates and usage reports off, and permission questions asked (not
 * decided by an automatic mode), so a tool call waits for the user.
 */
export function prepareAgentHome(home: string, project: string, apiUrl: string, binDir: string): void {
  mkdirSync(project, { recursive: true });
  // A login bash resets PATH from /etc/profile; the CLIs go first again here.
  const exports = Object.entries(agentEnvironment(apiUrl, binDir)).map(([name, value]) => `export ${name}="${value}"\n`);
  // A CI job's marks must not reach the user's shell: with CI=true in its
  // environment Gemini CLI runs headless and never shows its input box.
  writeFileSync(join(home, ".bash_profile"), ["unset CI GITHUB_ACTIONS\n", ...exports].join(""));

  writeFileSync(
    join(home, ".claude.json"),
    JSON.stringify({
      hasCompletedOnboarding: true,
      numStartups: 1,
      projects: { [project]: { hasTrustDialogAccepted: true, hasCompletedProjectOnboarding: true } },
    }),
  );
  mkdirSync(join(home, ".claude"), { recursive: true });
  // Without auto mode, nor its offer at start, a tool call waits for the user.
  writeFileSync(
    join(home, ".claude", "settings.json"),
    JSON.stringify({ permissions: { defaultMode: "default", disableAutoMode: "disable" } }),
  );

  mkdirSync(join(home, ".codex"), { recursive: true });
  writeFileSync(
    join(home, ".codex", "config.toml"),
    [
      `model = "gpt-fake"`,
      `model_provider = "fake"`,
      `check_for_update_on_startup = false`,
      ``,
      `[model_providers.fake]`,
      `name = "fake"`,
      `base_url = "${apiUrl}/v1"`,
      `wire_api = "responses"`,
      `requires_openai_auth = true`,
      ``,
      `[analytics]`,
      `enabled = false`,
      ``,
      `[projects."${project}"]`,
      `trust_level = "trusted"`,
      ``,
    ].join("\n"),
  );
  execFileSync(join(binDir, "codex"), ["login", "--with-api-key"], {
    input: "sk-fake\n",
    env: { ...process.env, ...agentEnvironment(apiUrl, binDir), PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home },
    stdio: ["pipe", "ignore", "ignore"],
  });

  mkdirSync(join(home, ".gemini"), { recursive: true });
  writeFileSync(
    join(home, ".gemini", "settings.json"),
    JSON.stringify({
      security: { auth: { selectedType: "gemini-api-key" } },
      privacy: { usageStatisticsEnabled: false },
      general: { enableAutoUpdate: false, enableAutoUpdateNotification: false },
      telemetry: { enabled: false },
    }),
  );
  writeFileSync(join(home, ".gemini", "trustedFolders.json"), JSON.stringify({ [project]: "TRUST_FOLDER" }));
}

/**
 * Ends the app-server daemons Codex leaves running after its window closes,
 * by the pids it recorded under the home folder, and waits until they have
 * exited: a daemon still shutting down writes into the folder the caller is
 * about to remove.
 */
export async function endCodexDaemons(home: string): Promise<void> {
  const folder = join(home, ".codex", "app-server-daemon");
  if (!existsSync(folder)) return;
  const pids: number[] = [];
  for (const name of readdirSync(folder).filter((file) => file.endsWith(".pid"))) {
    try {
      const { pid } = JSON.parse(readFileSync(join(folder, name), "utf8"));
      if (Number.isInteger(pid) && pid > 1) {
        process.kill(pid, "SIGTERM");
        pids.push(pid);
      }
    } catch {
      // Already gone, or the file was being rewritten: nothing left to end.
    }
  }
  const alive = (pid: number) => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  const deadline = Date.now() + 3000;
  while (pids.some(alive) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
  for (const pid of pids.filter(alive)) process.kill(pid, "SIGKILL");
}

/** The ids of Claude's conversations in `project`, from its transcripts' file names. */
export function claudeSessionIds(home: string, project: string): string[] {
  const folder = join(home, ".claude", "projects", project.replace(/[^A-Za-z0-9]/g, "-"));
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((file) => file.endsWith(".jsonl"))
    .map((file) => file.slice(0, -".jsonl".length));
}

/** The ids of Codex's threads started in `project`, from its state database. */
export function codexThreadIds(home: string, project: string): string[] {
  const database = join(home, ".codex", "state_5.sqlite");
  if (!existsSync(database)) return [];
  const out = execFileSync("sqlite3", [database, `SELECT id FROM threads WHERE cwd = '${project.replace(/'/g, "''")}' ORDER BY created_at`], {
    encoding: "utf8",
  });
  return out.split("\n").filter(Boolean);
}

/** The ids of Gemini's chats, from the first line of each saved chat. */
export function geminiSessionIds(home: string): string[] {
  const projects = join(home, ".gemini", "tmp");
  if (!existsSync(projects)) return [];
  return readdirSync(projects).flatMap((name) => {
    const chats = join(projects, name, "chats");
    if (!existsSync(chats)) return [];
    return readdirSync(chats)
      .filter((file) => file.startsWith("session-"))
      .map((file) => {
        const text = readFileSync(join(chats, file), "utf8");
        const first = file.endsWith(".jsonl") ? text.split("\n", 1)[0] : text;
        return JSON.parse(first).sessionId as string;
      });
  });
}

export function storedSessionIds(kind: AgentKind, home: string, project: string): string[] {
  if (kind === "claude") return claudeSessionIds(home, project);
  if (kind === "codex") return codexThreadIds(home, project);
  return geminiSessionIds(home);
}
