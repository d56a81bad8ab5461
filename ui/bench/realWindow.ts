/**
 * The real window for the bench, as the tests of the real window drive it:
 * the desktop program on a private Xvfb display with its own D-Bus session
 * bus, its page driven through WebKitWebDriver, and the memory of the program
 * and its WebKit processes read from /proc.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { mkdir, open, readdir, readFile } from "node:fs/promises";
import { createServer, Socket } from "node:net";
import { join } from "node:path";
import { Readable } from "node:stream";

const START_LIMIT_MS = 120_000;

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = new Socket();
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
    socket.connect(port, "127.0.0.1");
  });
}

async function until<T>(
  what: string,
  check: () => Promise<T | undefined | false>,
  limitMs = START_LIMIT_MS,
): Promise<T> {
  const t0 = Date.now();
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() - t0 > limitMs)
      throw new Error(`waited ${limitMs} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Starts a program that reports one line on descriptor 3 (Xvfb's display, the bus's address). */
async function startReporting(
  argv: string[],
  log: string,
): Promise<{ child: ChildProcess; line: string }> {
  const out = await open(log, "w");
  const child = spawn(argv[0], argv.slice(1), {
    stdio: ["ignore", out.fd, out.fd, "pipe"],
  });
  await out.close();
  const report = child.stdio[3] as Readable;
  const line = await new Promise<string>((resolve, reject) => {
    let text = "";
    const timer = setTimeout(
      () => reject(new Error(`${argv[0]} did not start (see ${log})`)),
      START_LIMIT_MS,
    );
    report.on("data", (d: Buffer) => {
      text += d.toString();
      const nl = text.indexOf("\n");
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, nl).trim());
      }
    });
    child.once("exit", () =>
      reject(new Error(`${argv[0]} ended (see ${log})`)),
    );
  });
  return { child, line };
}

async function stop(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await exited;
  clearTimeout(timer);
}

/** A W3C WebDriver session on WebKitWebDriver. */
class WebDriver {
  private session = "";
  constructor(private readonly base: string) {}

  async command(
    method: string,
    path: string,
    body?: unknown,
  ): Promise<unknown> {
    const response = await fetch(this.base + path, {
      method,
      headers: { "Content-Type": "application/json; charset=utf-8" },
      body: method === "GET" ? undefined : JSON.stringify(body ?? {}),
    });
    const answer = (await response.json()) as {
      value?: { error?: string; message?: string } | unknown;
    };
    if (!response.ok) {
      const v = answer.value as { error?: string; message?: string };
      throw new Error(`webdriver ${path}: ${v?.error}: ${v?.message}`);
    }
    return answer.value;
  }

  async ready(): Promise<void> {
    await until("WebKitWebDriver", async () => {
      try {
        const status = (await this.command("GET", "/status")) as {
          ready?: boolean;
        };
        return status.ready === true;
      } catch {
        return false;
      }
    });
  }

  async newSession(): Promise<void> {
    const v = (await this.command("POST", "/session", {
      capabilities: { alwaysMatch: {} },
    })) as { sessionId: string };
    this.session = v.sessionId;
    // The bench's scripts run for minutes (200 project switches).
    await this.command("POST", `/session/${this.session}/timeouts`, {
      script: 30 * 60_000,
    });
  }

  async deleteSession(): Promise<void> {
    if (!this.session) return;
    await this.command("DELETE", `/session/${this.session}`).catch(() => {});
    this.session = "";
  }

  /** Runs an async page script (see inPage.ts) and gives its value, or throws its error. */
  async run(script: string): Promise<unknown> {
    const wrapped = `const done = arguments[arguments.length - 1];
      ${script}.then((value) => done({ ok: true, value }),
        (e) => done({ ok: false, error: String((e && e.message) || e) }));`;
    const v = (await this.command(
      "POST",
      `/session/${this.session}/execute/async`,
      { script: wrapped, args: [] },
    )) as { ok: boolean; value?: unknown; error?: string };
    if (!v.ok) throw new Error(v.error);
    return v.value;
  }

  /** Runs a synchronous page script. */
  async execute(script: string): Promise<unknown> {
    return this.command("POST", `/session/${this.session}/execute/sync`, {
      script,
      args: [],
    });
  }

  async setWindowRect(rect: { width: number; height: number }): Promise<void> {
    await this.command("POST", `/session/${this.session}/window/rect`, rect);
  }
}

/** Resident memory of a process tree, by process name, from /proc. */
export interface Memory {
  totalMb: number;
  /** The anonymous part (heaps, JavaScript), without mapped files such as the database. */
  anonMb: number;
  /** Each process's resident and anonymous megabytes, by process name. */
  byName: Record<string, { mb: number; anonMb: number }>;
}

async function processTree(root: number): Promise<number[]> {
  const parent = new Map<number, number>();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      // The name may hold spaces and parentheses: the parent follows the last ")".
      const rest = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(entry), Number(rest[1]));
    } catch {
      // The process ended meanwhile.
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++)
    for (const [pid, ppid] of parent) if (ppid === tree[i]) tree.push(pid);
  return tree;
}

async function memoryOf(root: number): Promise<Memory> {
  const byName: Memory["byName"] = {};
  let total = 0;
  let anon = 0;
  for (const pid of await processTree(root)) {
    try {
      const status = await readFile(`/proc/${pid}/status`, "utf8");
      const name = /^Name:\s*(.*)$/m.exec(status)?.[1] ?? "?";
      const kb = Number(/^VmRSS:\s*(\d+)/m.exec(status)?.[1] ?? 0);
      const anonKb = Number(/^RssAnon:\s*(\d+)/m.exec(status)?.[1] ?? 0);
      const mine = (byName[name] ??= { mb: 0, anonMb: 0 });
      mine.mb += kb / 1024;
      mine.anonMb += anonKb / 1024;
      total += kb / 1024;
      anon += anonKb / 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return { totalMb: total, anonMb: anon, byName };
}

export interface RealWindow {
  run(script: string): Promise<unknown>;
  execute(script: string): Promise<unknown>;
  /** The memory of the program and its WebKit processes once it has been still for a while. */
  memory(): Promise<Memory>;
  close(): Promise<void>;
}

/** Starts the desktop program `app` with HOME at `home` and attaches WebKitWebDriver to its window. */
export async function startRealWindow(
  app: string,
  home: string,
  logDir: string,
  /** Test seams after --automation (`--platform-origin`, `--update-manifest-url`). */
  seams: readonly string[] = [],
): Promise<RealWindow> {
  await mkdir(logDir, { recursive: true });
  const children: ChildProcess[] = [];
  const close = async () => {
    await driver?.deleteSession();
    for (const child of children.reverse()) await stop(child);
  };
  let driver: WebDriver | undefined;
  try {
    const xvfb = await startReporting(
      [
        "Xvfb",
        "-screen",
        "0",
        "1920x1080x24",
        "-nolisten",
        "tcp",
        "-noreset",
        "-displayfd",
        "3",
      ],
      join(logDir, "xvfb.log"),
    );
    children.push(xvfb.child);
    const bus = await startReporting(
      [
        "dbus-daemon",
        "--session",
        "--nofork",
        "--nopidfile",
        "--print-address=3",
      ],
      join(logDir, "dbus.log"),
    );
    children.push(bus.child);
    const runtime = join(logDir, "runtime");
    await mkdir(runtime, { recursive: true, mode: 0o700 });
    const inspector = await freePort();
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DISPLAY: `:${xvfb.line}`,
      DBUS_SESSION_BUS_ADDRESS: bus.line,
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      GDK_BACKEND: "x11",
      NO_AT_BRIDGE: "1",
      NO_COLOR: "1",
      LANG: "C.UTF-8",
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
    };
    for (const k of [
      "XDG_CONFIG_HOME",
      "XDG_DATA_HOME",
      "XDG_CACHE_HOME",
      "WAYLAND_DISPLAY",
      "KELVARINE_LOG",
    ])
      delete env[k];
    const appLog = await open(join(logDir, "app.log"), "w");
    const program = spawn(app, ["--automation", ...seams], {
      env,
      stdio: ["ignore", appLog.fd, appLog.fd],
    });
    await appLog.close();
    children.push(program);
    await until("the program's inspector port", async () => {
      if (program.exitCode !== null)
        throw new Error(`the program ended (see ${logDir}/app.log)`);
      return accepts(inspector);
    });
    const port = await freePort();
    const driverLog = await open(join(logDir, "driver.log"), "w");
    const driverProcess = spawn(
      "WebKitWebDriver",
      [`--port=${port}`, `--target=127.0.0.1:${inspector}`],
      {
        env: {
          ...process.env,
          DISPLAY: env.DISPLAY,
          DBUS_SESSION_BUS_ADDRESS: bus.line,
        },
        stdio: ["ignore", driverLog.fd, driverLog.fd],
      },
    );
    await driverLog.close();
    children.push(driverProcess);
    driver = new WebDriver(`http://127.0.0.1:${port}`);
    await driver.ready();
    await driver.newSession();
    await driver.setWindowRect({ width: 1280, height: 800 });
    const d = driver;
    await until("the front end", async () => {
      try {
        return (await d.execute(
          "return document.readyState === 'complete' && !!document.querySelector('nav[aria-label]');",
        )) as boolean;
      } catch {
        return false;
      }
    });
    const pid = program.pid ?? 0;
    return {
      run: (script) => d.run(script),
      execute: (script) => d.execute(script),
      memory: async () => {
        // Still: the total moves by less than 2 MB across three readings half a second apart.
        const readings: Memory[] = [];
        const t0 = Date.now();
        for (;;) {
          readings.push(await memoryOf(pid));
          const last = readings.slice(-3).map((m) => m.totalMb);
          if (last.length === 3 && Math.max(...last) - Math.min(...last) < 2)
            break;
          if (Date.now() - t0 > 20_000) break;
          await new Promise((r) => setTimeout(r, 500));
        }
        return readings[readings.length - 1];
      },
      close,
    };
  } catch (err) {
    await close();
    throw err;
  }
}
