import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";

export const DEVSERVER = process.env.KELVARINE_DEVSERVER ?? "";
export const SKIP_REASON =
  "KELVARINE_DEVSERVER is not set: browser tests skipped. Set it to the kelvarine-devserver binary to run them.";

const CHROMIUM = process.env.KELVARINE_CHROMIUM ?? "/usr/bin/chromium";
const UI_DIR = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
const START_TIMEOUT_MS = 30_000;

export function artifactsDir(): string {
  return process.env.KELVARINE_ARTIFACTS
    ? resolve(process.env.KELVARINE_ARTIFACTS)
    : join(UI_DIR, "test-artifacts");
}

export interface Devserver {
  url: string;
  stop(): Promise<void>;
}

/**
 * Starts `$KELVARINE_DEVSERVER serve --port 0` with a fresh HOME, so each run
 * begins with a new data directory, and waits for the address that it
 * prints as its first line on stdout.
 */
export async function startDevserver(): Promise<Devserver> {
  const home = await mkdtemp(join(tmpdir(), "kelvarine-e2e-home-"));
  const child = spawn(DEVSERVER, ["serve", "--port", "0"], {
    env: { ...process.env, HOME: home, NO_COLOR: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderrTail = "";
  child.stderr?.on("data", (d: Buffer) => {
    stderrTail = (stderrTail + d.toString()).slice(-4000);
  });

  const stop = async () => {
    await terminate(child);
    await rm(home, { recursive: true, force: true });
  };

  try {
    const url = await firstLine(child, START_TIMEOUT_MS);
    if (!/^https?:\/\/\S+[?&]token=\S+$/.test(url)) {
      throw new Error(`devserver printed no address with a token: ${url}`);
    }
    return { url, stop };
  } catch (err) {
    await stop();
    throw new Error(
      `devserver did not start: ${(err as Error).message}\n--- stderr ---\n${stderrTail}`,
      { cause: err },
    );
  }
}

function firstLine(child: ChildProcess, timeoutMs: number): Promise<string> {
  return new Promise((resolveLine, reject) => {
    let buffer = "";
    let done = false;
    const finish = (err: Error | null, line?: string) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (err) reject(err);
      else resolveLine(line ?? "");
    };
    const timer = setTimeout(
      () => finish(new Error(`no address within ${timeoutMs} ms`)),
      timeoutMs,
    );
    // Keep reading after the first line: the server logs to stdout, and a
    // full pipe would stall it.
    child.stdout?.on("data", (d: Buffer) => {
      if (done) return;
      buffer += d.toString();
      const nl = buffer.indexOf("\n");
      if (nl >= 0) finish(null, buffer.slice(0, nl).trim());
    });
    child.once("error", (err) => finish(err));
    child.once("exit", (code, signal) =>
      finish(new Error(`exited early (code ${code}, signal ${signal})`)),
    );
  });
}

async function terminate(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await exited;
  clearTimeout(timer);
}

export interface Browser {
  context: BrowserContext;
  page: Page;
  /** Uncaught errors of the page so far. */
  pageErrors: string[];
  close(): Promise<void>;
}

/** Debian's Chromium, headless, with a fresh profile. */
export async function launchBrowser(): Promise<Browser> {
  if (!existsSync(CHROMIUM)) {
    throw new Error(
      `no Chromium at ${CHROMIUM}: install it with "apt-get install -y chromium" or set KELVARINE_CHROMIUM`,
    );
  }
  const profile = await mkdtemp(join(tmpdir(), "kelvarine-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 1280, height: 800 },
    locale: "zh-CN",
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors: string[] = [];
  page.on("pageerror", (err) => pageErrors.push(err.message));
  return {
    context,
    page,
    pageErrors,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export async function ensureDir(dir: string): Promise<string> {
  await mkdir(dir, { recursive: true });
  return dir;
}
