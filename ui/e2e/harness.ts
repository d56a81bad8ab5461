import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import {
  appendFile,
  mkdir,
  mkdtemp,
  readFile,
  rm,
  writeFile,
} from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  FAKE_MODEL,
  startFakePlatform,
  type FakePlatform,
} from "./fakePlatform";
import {
  chromium,
  type BrowserContext,
  type Locator,
  type Page,
  type Request,
  type Response,
} from "playwright-core";

export const DEVSERVER = process.env.KELVARINE_DEVSERVER ?? "";
export const SKIP_REASON =
  "KELVARINE_DEVSERVER is not set: browser tests skipped. Set it to the kelvarine-devserver binary to run them.";

const CHROMIUM = process.env.KELVARINE_CHROMIUM ?? "/usr/bin/chromium";
const UI_DIR = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
/**
 * How long a step may wait for the page or the devserver: a sanitizer build
 * beside other work on two cores is slow, and only a hang should run into it.
 */
export const STEP_TIMEOUT_MS = 5 * 60_000;

export function artifactsDir(): string {
  return process.env.KELVARINE_ARTIFACTS
    ? resolve(process.env.KELVARINE_ARTIFACTS)
    : join(UI_DIR, "test-artifacts");
}

export interface Devserver {
  url: string;
  /** The HOME the server runs with, removed when it stops unless it was given. */
  home: string;
  stop(): Promise<void>;
}

export interface DevserverOptions {
  /** A HOME prepared by the caller (kept when the server stops); a fresh one otherwise. */
  home?: string;
  /** Added to the server's environment. */
  env?: Record<string, string>;
}

/** Invokes a command on a running devserver, as the page does; rejects with the error text. */
export async function invokeOn(
  server: Pick<Devserver, "url">,
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<unknown> {
  const url = new URL(server.url);
  const response = await fetch(new URL("/ipc", url), {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      "X-Kelvarine-Token": url.searchParams.get("token") ?? "",
    },
    body: JSON.stringify({ cmd, args }),
  });
  const body = (await response.json()) as {
    ok: boolean;
    value?: unknown;
    error?: string;
  };
  if (body.ok) return body.value ?? null;
  throw new Error(String(body.error));
}

/**
 * Starts `$KELVARINE_DEVSERVER [flags] serve --port 0` with a fresh HOME, so
 * each run begins with a new data directory (or with the caller's), and waits
 * for the address that it prints as its first line on stdout. The flags are
 * the devserver's test seams (such as `--platform-origin`), which come before
 * the verb.
 */
export async function startDevserver(
  flags: readonly string[] = [],
  options: DevserverOptions = {},
): Promise<Devserver> {
  const home =
    options.home ?? (await mkdtemp(join(tmpdir(), "kelvarine-e2e-home-")));
  const child = spawn(DEVSERVER, [...flags, "serve", "--port", "0"], {
    // The desktop's folders (the download folder) are the temporary home's.
    env: {
      ...process.env,
      ...options.env,
      HOME: home,
      XDG_CONFIG_HOME: undefined,
      NO_COLOR: "1",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderrTail = "";
  child.stderr?.on("data", (d: Buffer) => {
    stderrTail = (stderrTail + d.toString()).slice(-4000);
  });

  const stop = async () => {
    await terminate(child);
    if (!options.home) await rm(home, { recursive: true, force: true });
  };

  try {
    const url = await firstLine(child, STEP_TIMEOUT_MS);
    if (!/^https?:\/\/\S+[?&]token=\S+$/.test(url)) {
      throw new Error(`devserver printed no address with a token: ${url}`);
    }
    return { url, home, stop };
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
  /** The page's back-end calls so far, oldest first, with how each ended. */
  ipcLog: IpcCall[];
  close(): Promise<void>;
}

export interface IpcCall {
  cmd: string;
  startedMs: number;
  /** "pending" until the answer's body has arrived. */
  outcome: "pending" | "ok" | "error" | "failed";
  endedMs?: number;
  detail?: string;
}

const openBrowsers = new Set<Browser>();

/** Notes every back-end call of the page and how it ended. */
function recordIpc(page: Page, log: IpcCall[]): void {
  const calls = new Map<Request, IpcCall>();
  const commandOf = (r: Request) => {
    try {
      return String(
        (JSON.parse(r.postData() ?? "") as { cmd?: unknown }).cmd ?? "?",
      );
    } catch {
      return "?";
    }
  };
  page.on("request", (r) => {
    if (!r.url().endsWith("/ipc")) return;
    const call: IpcCall = {
      cmd: commandOf(r),
      startedMs: Date.now(),
      outcome: "pending",
    };
    calls.set(r, call);
    log.push(call);
  });
  page.on("requestfinished", (r) => {
    const call = calls.get(r);
    if (!call) return;
    calls.delete(r);
    call.endedMs = Date.now();
    // The outcome is in a header: reading every answer's body back (a pool
    // of ten thousand questions is 1.6 MB) held the page's main thread.
    // Only a failure's short text is read.
    void r
      .response()
      .then(async (res) => {
        const outcome = await res?.headerValue("x-kelvarine-outcome");
        if (outcome === "ok") {
          call.outcome = "ok";
          return;
        }
        const body = (await res?.json()) as { ok?: boolean; error?: string };
        call.outcome = body?.ok ? "ok" : "error";
        if (!body?.ok) call.detail = String(body?.error ?? "");
      })
      .catch((err: unknown) => {
        call.outcome = "failed";
        call.detail = String(err);
      });
  });
  page.on("requestfailed", (r) => {
    const call = calls.get(r);
    if (!call) return;
    calls.delete(r);
    call.endedMs = Date.now();
    call.outcome = "failed";
    call.detail = r.failure()?.errorText ?? "";
  });
}

/**
 * What a failed test leaves for whoever reads the log: a screenshot of each
 * open page, its visible text and its back-end calls, the unanswered ones
 * first. A hang shows as a call still pending or as a page that never asked.
 */
export async function reportFailure(testName: string): Promise<void> {
  const dir = await ensureDir(join(artifactsDir(), "failures"));
  const slug = testName.replace(/[^\p{L}\p{N}]+/gu, "-").slice(0, 80);
  let n = 0;
  for (const browser of openBrowsers) {
    const name = `${slug}-${n++}`;
    const now = Date.now();
    const line = (c: IpcCall) =>
      `${c.cmd} ${c.outcome} after ${((c.endedMs ?? now) - c.startedMs) / 1000} s` +
      (c.detail ? `: ${c.detail}` : "");
    const pending = browser.ipcLog.filter((c) => c.outcome === "pending");
    const lines = [
      `pending calls: ${pending.length}`,
      ...pending.map(line),
      "last calls:",
      ...browser.ipcLog.slice(-40).map(line),
      `page errors: ${browser.pageErrors.join(" | ") || "none"}`,
    ];
    console.error(`[e2e] ${testName}:\n  ${lines.join("\n  ")}`);
    const text = await browser.page
      .evaluate(() => document.body.innerText)
      .catch((err: unknown) => `(page text unavailable: ${String(err)})`);
    await writeFile(
      join(dir, `${name}.txt`),
      `${lines.join("\n")}\n\npage text:\n${text}\n`,
    );
    await browser.page
      .screenshot({ path: join(dir, `${name}.png`), timeout: 60_000 })
      .catch(() => undefined);
  }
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
  // Locators, actions and navigations wait for their condition this long
  // (Playwright's own default is 30 s).
  context.setDefaultTimeout(STEP_TIMEOUT_MS);
  context.setDefaultNavigationTimeout(STEP_TIMEOUT_MS);
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors: string[] = [];
  page.on("pageerror", (err) => pageErrors.push(err.message));
  const ipcLog: IpcCall[] = [];
  recordIpc(page, ipcLog);
  const browser: Browser = {
    context,
    page,
    pageErrors,
    ipcLog,
    close: async () => {
      openBrowsers.delete(browser);
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
  openBrowsers.add(browser);
  return browser;
}

export async function ensureDir(dir: string): Promise<string> {
  await mkdir(dir, { recursive: true });
  return dir;
}

const NAV = "nav[aria-label='页面导航']";

/**
 * Resolves with the back end's answer to the page's next call of `cmd`,
 * body included. Set it up before the action that makes the call.
 */
export async function ipcAnswered(page: Page, cmd: string): Promise<Response> {
  const response = await page.waitForResponse((r) => {
    if (!r.url().endsWith("/ipc")) return false;
    try {
      return (
        (JSON.parse(r.request().postData() ?? "") as { cmd?: unknown }).cmd ===
        cmd
      );
    } catch {
      return false;
    }
  });
  await response.finished();
  return response;
}

/**
 * Resolves once the page has drawn two more frames: what it had received
 * and queued by the call has been rendered and painted.
 */
export const framesDrawn = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<void>((done) =>
        requestAnimationFrame(() => requestAnimationFrame(() => done())),
      ),
  );

/**
 * Resolves once what the page had received is drawn and its transitions
 * (a switch sliding to its stored state) have run to their end: the state
 * a screenshot should show. Endless animations, such as spinners, are not
 * waited for.
 */
export async function settled(page: Page): Promise<void> {
  await framesDrawn(page);
  await page.evaluate(async () => {
    await Promise.allSettled(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished),
    );
  });
  await framesDrawn(page);
}

/**
 * Loads the app and passes the agreement gate when the back end answers that
 * it was never accepted (no time of acceptance); resolves once the
 * navigation is there.
 */
export async function openApp(page: Page, server: Devserver): Promise<void> {
  const answered = ipcAnswered(page, "get_eula_accepted");
  await page.goto(server.url);
  const answer = (await (await answered).json()) as {
    ok: boolean;
    value?: unknown;
  };
  if (answer.ok && answer.value == null) {
    const gate = page.getByRole("dialog", { name: "用户协议与隐私声明" });
    await gate.getByRole("checkbox").check();
    await gate.getByRole("button", { name: "同意并进入" }).click();
    await gate.waitFor({ state: "detached" });
  }
  await page.locator(NAV).waitFor();
}

/** Opens a page of the sidebar by its label. */
export const nav = (page: Page, label: string) =>
  page.locator(NAV).getByRole("button", { name: label, exact: true }).click();

/** A status or alert line whose text contains `text`. */
export const messageLine = (scope: Page | Locator, text: string | RegExp) =>
  scope.locator("[data-tone]").filter({ hasText: text });

/**
 * A screenshot `{name}.png` of the window as the user sees it, and, when the
 * main area scrolls, `{name}-whole.png` of everything it holds.
 */
export async function screenshot(page: Page, name: string): Promise<void> {
  const dir = await ensureDir(artifactsDir());
  await page.screenshot({ path: join(dir, `${name}.png`) });
  const overflow = await page.evaluate(() => {
    const main = document.querySelector("main");
    return main ? main.scrollHeight - main.clientHeight : 0;
  });
  if (overflow <= 0) return;
  const size = page.viewportSize() ?? { width: 1280, height: 800 };
  await page.setViewportSize({
    width: size.width,
    height: size.height + overflow,
  });
  try {
    await page.screenshot({ path: join(dir, `${name}-whole.png`) });
  } finally {
    await page.setViewportSize(size);
  }
}

/** How far the main area's content is wider than the window. */
export const horizontalOverflow = (page: Page) =>
  page.evaluate(() => {
    const main = document.querySelector("main");
    return main ? main.scrollWidth - main.clientWidth : 0;
  });

/**
 * Rules of the accessibility check that fail for reasons other work is
 * fixing, listed here and only here so that the list can be emptied in one
 * place once that work is in. A rule named here is left out of every check.
 */
export const AXE_KNOWN_EXCEPTIONS: readonly string[] = [];

const AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

interface AxeNode {
  target: unknown[];
  failureSummary?: string;
}
interface AxeViolation {
  id: string;
  nodes: AxeNode[];
}

/**
 * The WCAG 2.1 A and AA violations axe-core finds in the page as it is now,
 * one line per element: "{where}: {rule} {target} — {summary}".
 */
export async function axeViolations(
  page: Page,
  where: string,
): Promise<string[]> {
  const loaded = await page.evaluate(() => "axe" in window);
  if (!loaded) {
    const source = await readFile(
      join(UI_DIR, "node_modules/axe-core/axe.min.js"),
      "utf8",
    );
    await page.evaluate(source);
  }
  // Colours are read as drawn: a theme switch or a hover starts transitions,
  // and a colour caught half-way is no colour of either theme. Endless
  // animations (a spinner) are not waited for.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) =>
          Number.isFinite(Number(a.effect?.getComputedTiming().endTime)),
        )
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  const violations = await page.evaluate(
    async ({ tags, skip }) => {
      const axe = (
        window as unknown as {
          axe: {
            run(
              context: Document,
              options: object,
            ): Promise<{ violations: AxeViolation[] }>;
          };
        }
      ).axe;
      const rules = Object.fromEntries(
        skip.map((id: string) => [id, { enabled: false }]),
      );
      const result = await axe.run(document, {
        runOnly: { type: "tag", values: tags },
        rules,
        resultTypes: ["violations"],
      });
      return result.violations.map((v) => ({
        id: v.id,
        nodes: v.nodes.map((n) => ({
          target: n.target,
          failureSummary: n.failureSummary,
        })),
      }));
    },
    { tags: AXE_TAGS, skip: [...AXE_KNOWN_EXCEPTIONS] },
  );
  // One line per state checked, for whoever wants to see what was covered.
  await ensureDir(artifactsDir());
  await appendFile(
    join(artifactsDir(), "axe-states.txt"),
    `${where}: ${violations.reduce((n, v) => n + v.nodes.length, 0)} violations\n`,
  );
  return violations.flatMap((v) =>
    v.nodes.map(
      (n) =>
        `${where}: ${v.id} ${JSON.stringify(n.target)} — ${(n.failureSummary ?? "").replace(/\s+/g, " ").trim()}`,
    ),
  );
}

/**
 * The violations of the page as it is now in the light and in the dark
 * theme. While the theme follows the system (the default), the other theme
 * is reached by switching the system's colour scheme, which the theme store
 * follows; a chosen theme is checked as it is.
 */
export async function axeViolationsInBothThemes(
  page: Page,
  where: string,
): Promise<string[]> {
  const followsSystem = await page.evaluate(() => {
    try {
      const raw = localStorage.getItem("ov-theme-storage");
      const theme = raw
        ? (JSON.parse(raw) as { state?: { theme?: string } }).state?.theme
        : undefined;
      return theme !== "light" && theme !== "dark";
    } catch {
      return true;
    }
  });
  const mode = () =>
    page.evaluate(() =>
      document.documentElement.classList.contains("dark") ? "dark" : "light",
    );
  const first = await mode();
  await settled(page);
  const found = await axeViolations(page, `${where} (${first})`);
  if (!followsSystem) return found;
  const other = first === "dark" ? "light" : "dark";
  const switchTo = async (scheme: "light" | "dark") => {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction(
      (cls) => document.documentElement.classList.contains(cls),
      scheme,
    );
    await settled(page);
  };
  await switchTo(other);
  try {
    found.push(...(await axeViolations(page, `${where} (${other})`)));
  } finally {
    await switchTo(first);
  }
  return found;
}

/** Fails with every violation of the page, in both themes, listed. */
export async function expectAccessible(
  page: Page,
  where: string,
): Promise<void> {
  const found = await axeViolationsInBothThemes(page, where);
  if (found.length > 0) {
    throw new Error(
      `accessibility violations (${found.length}):\n${found.join("\n")}`,
    );
  }
}

/**
 * A devserver whose AI platform `platform` is a loopback fake answering
 * `answer` (with a key set), and whose default project is the brand
 * `brand` with two competitors: where a probe can run at once.
 */
export async function startKeyedServer(
  platform: string,
  brand: string,
  answer: () => string,
): Promise<{ fake: FakePlatform; server: Devserver }> {
  const fake = await startFakePlatform(answer);
  const server = await startDevserver([
    "--platform-origin",
    `${platform}=${fake.origin}`,
    "--probe-wait-ms",
    "1",
  ]);
  await invokeOn(server, "set_provider_key", {
    provider: platform,
    apiKey: "sk-e2e-keyed-0123456789",
    model: FAKE_MODEL,
    baseUrl: "",
  });
  await invokeOn(server, "update_project", {
    projectId: "default",
    name: brand,
    brandName: brand,
    aliases: [],
    competitors: ["伊利", "君乐宝"],
    website: "",
    description: "",
  });
  return { fake, server };
}
