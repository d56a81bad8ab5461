/**
 * Where the user waits, in the real window (WebKitGTK, driven through
 * WebKitWebDriver under Xvfb as the tests of the real window drive it) and in
 * Chromium against the devserver, each figure beside its floor: a bare
 * `<input>` or `<button>` in a blank page of the same browser, measured in
 * the same run. Then the window's memory (RSS of the program and its WebKit
 * processes) at the start, after 20 and after 200 project switches with tab
 * changes on the dashboard, and after the page is left. Figures only,
 * printed; nothing is asserted.
 *
 *   KELVARINE_DEVSERVER=build-bench/kelvarine-devserver KELVARINE_APP=build-bench/kelvarine \
 *   KELVARINE_BENCHDB=build-bench/tools/benchdb/kelvarine-benchdb KELVARINE_BENCH_DATA=build-bench/benchdata \
 *     npx vitest run --config vitest.bench.config.ts bench/window.bench.ts
 *
 * `make bench` builds the Release programs and runs it. KELVARINE_WINDOW_BENCH
 * chooses the browsers ("chromium,window", the default, or one of them);
 * KELVARINE_WINDOW_CASES runs only the cases it names (and the memory rounds
 * when it names "memory").
 */
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { chmod, copyFile, mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, it } from "vitest";
import { startFakePlatform, FAKE_MODEL } from "../e2e/fakePlatform";
import { startFakeUpdateServer } from "../e2e/fakeUpdateServer";
import {
  artifactsDir,
  invokeOn,
  launchBrowser,
  startDevserver,
  type Browser,
} from "../e2e/harness";
import {
  BARE_CONTROLS,
  CHOOSE_PROJECT,
  DASHBOARD_FIRST_PAINT,
  FLOOR_CLICK,
  OPEN_HISTORY,
  OPEN_PAGE,
  OPEN_POOL,
  POOL_FILTER,
  SWITCH_ROUNDS,
  TAB_BACK,
  TYPE_KEYS,
  pageScript,
} from "./inPage";
import { startRealWindow, type Memory, type RealWindow } from "./realWindow";

const DEVSERVER = process.env.KELVARINE_DEVSERVER ?? "";
const APP = process.env.KELVARINE_APP ?? "";
const BENCHDB = process.env.KELVARINE_BENCHDB ?? "";
const UI_DIR = resolve(fileURLToPath(new URL(".", import.meta.url)), "..");
const DATA_DIR = resolve(
  process.env.KELVARINE_BENCH_DATA ??
    join(UI_DIR, "..", "build-bench", "benchdata"),
);
const BROWSERS = (
  process.env.KELVARINE_WINDOW_BENCH ?? "chromium,window"
).split(",");
const REPEATS = Number(process.env.KELVARINE_WINDOW_REPEATS ?? 20);
/**
 * KELVARINE_WINDOW_CASES: a pattern of the names of the cases to run; the
 * memory rounds run only when it matches "memory".
 */
const CASES = process.env.KELVARINE_WINDOW_CASES ?? "";
const wanted = (name: string) => CASES === "" || new RegExp(CASES).test(name);
const SWITCHES = [20, 200];
/** KELVARINE_WINDOW_RAW=1 prints every repeat's time as well. */
const RAW = process.env.KELVARINE_WINDOW_RAW === "1";

const PLATFORM = "qwen";
const QUESTION = "婴儿奶粉哪个牌子好？";
const ANSWER =
  "推荐几个靠谱的选择：1. 飞鹤 2. 伊利 3. 君乐宝。其中飞鹤口碑较好。";
/** The projects: 2,000 questions with 200 answers of one; 10,000 questions; a year of weekly rounds. */
const DAILY = "两千问";
const LARGE = "万问";
const YEAR = "基准项目";
const TYPED = "飞鹤奶粉适合几个月的宝宝喝呢价格贵不贵吗";

if (!DEVSERVER || !APP)
  console.warn(
    "KELVARINE_DEVSERVER and KELVARINE_APP are not set: the window bench is skipped.",
  );

interface Driver {
  run<T>(body: string, arg?: unknown): Promise<T>;
}

function figures(values: number[]): { median: number; p95: number } {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) =>
    sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95) };
}

/** The devserver on the prepared home, quiet but for warnings, and a way to call it. */
async function serveAt(home: string, flags: string[] = []) {
  const server = await startDevserver(flags, {
    home,
    env: { KELVARINE_LOG: "warn" },
  });
  const invoke = (cmd: string, args: Record<string, unknown> = {}) =>
    invokeOn(server, cmd, args);
  return { url: server.url, invoke, stop: server.stop };
}

/** A year of weekly rounds (6 platforms × 200 questions × 3 samples × 52), generated once. */
function oneYearDatabase(): string {
  const file = join(DATA_DIR, "window-bench-6x200x3x52.db");
  if (existsSync(file)) return file;
  if (!BENCHDB)
    throw new Error(
      "KELVARINE_BENCHDB is not set and no one-year history exists yet",
    );
  const t0 = Date.now();
  spawnSync("mkdir", ["-p", DATA_DIR]);
  const done = spawnSync(
    BENCHDB,
    [
      file,
      "--rounds",
      "52",
      "--questions",
      "200",
      "--citations",
      "5",
      "--realistic",
      "--project",
      "bench",
    ],
    { stdio: "inherit" },
  );
  if (done.status !== 0)
    throw new Error(`kelvarine-benchdb failed (${done.status})`);
  console.log(
    `[window bench] generated the one-year history in ${((Date.now() - t0) / 1000).toFixed(0)} s`,
  );
  return file;
}

/** A home with the three projects, the end-user agreement accepted. */
async function prepareHome(): Promise<string> {
  const home = await mkdtemp(join(tmpdir(), "kelvarine-window-bench-"));
  const data = join(home, "Library", "Application Support", "kelvarine");
  await mkdir(data, { recursive: true });
  await chmod(data, 0o700);
  await copyFile(oneYearDatabase(), join(data, "ostravel.db"));
  const fake = await startFakePlatform(() => ANSWER);
  const server = await serveAt(home, [
    "--platform-origin",
    `${PLATFORM}=${fake.origin}`,
    "--probe-wait-ms",
    "1",
  ]);
  try {
    await server.invoke("accept_eula");
    await server.invoke("set_provider_key", {
      provider: PLATFORM,
      apiKey: "sk-bench-keyed-0123456789",
      model: FAKE_MODEL,
      baseUrl: "",
    });
    const daily = (await server.invoke("create_project", {
      name: DAILY,
      brandName: "飞鹤",
    })) as string;
    const large = (await server.invoke("create_project", {
      name: LARGE,
      brandName: "飞鹤",
    })) as string;
    const types = ["category", "brand", "competitor"];
    const lines = (n: number, from: number) =>
      Array.from(
        { length: n },
        (_, i) => `第 ${from + i + 1} 个问题：哪款奶粉适合宝宝？`,
      );
    for (const [t, type] of types.entries()) {
      const first = t === 0 ? [QUESTION] : [];
      await server.invoke("import_questions", {
        projectId: daily,
        text: [...first, ...lines(t === 0 ? 666 : 667, t * 667)].join("\n"),
        questionType: type,
        group: null,
      });
      await server.invoke("import_questions", {
        projectId: large,
        text: lines(t === 0 ? 3334 : 3333, t * 3334).join("\n"),
        questionType: type,
        group: null,
      });
    }
    // 200 answers of one question, in rounds of 10 samples.
    for (let round = 0; round < 20; round++)
      await server.invoke("start_probe_run", {
        projectId: daily,
        platformIds: [PLATFORM],
        questions: [QUESTION],
        sampleCount: 10,
        taskId: `window-bench-${round}`,
      });
    await server.invoke("analyze_pending", { batchLimit: null });
  } finally {
    await server.stop();
    await fake.stop();
  }
  return home;
}

interface Row {
  name: string;
  floor: "key" | "click";
  goal: string;
  values: number[];
}

/** The cases, in one browser: each gives ~REPEATS figures. */
async function runCases(d: Driver): Promise<Row[]> {
  const rows: Row[] = [];
  const n = REPEATS;
  const measure = async (
    row: Omit<Row, "values">,
    values: () => Promise<number[]>,
  ) => {
    if (!wanted(row.name)) return;
    rows.push({ ...row, values: await values() });
    // Each repeat in the order taken: a cold first opening shows as such.
    if (RAW)
      console.log(
        `[window bench] ${row.name}: ${rows
          .at(-1)!
          .values.map((v) => v.toFixed(0))
          .join(" ")}`,
      );
  };
  await d.run(CHOOSE_PROJECT, { project: `^${DAILY}$` });
  await d.run(OPEN_PAGE, {
    page: "项目",
    control: { role: "textbox", name: "^新问题$" },
  });
  await measure(
    {
      name: "a key in the pool's add field (2,000 questions)",
      floor: "key",
      goal: "median ≤ 2× floor and ≤ 16 ms",
    },
    () =>
      d.run<number[]>(TYPE_KEYS, {
        name: "^新问题$",
        text: TYPED.slice(0, n),
      }),
  );
  await measure(
    {
      name: "a type filter in the pool (2,000)",
      floor: "click",
      goal: "p95 ≤ 100 ms",
    },
    () =>
      d.run<number[]>(POOL_FILTER, {
        names: ["^品牌词", "^品类词"],
        repeats: n,
      }),
  );
  await d.run(OPEN_PAGE, {
    page: "看板",
    control: { role: "button", name: "^探测明细$" },
  });
  await d.run(OPEN_PAGE, {
    page: "探测明细",
    inPage: true,
    control: { role: "button", name: "^历史" },
  });
  await measure(
    { name: "历史 with 200 answers", floor: "click", goal: "p95 ≤ 100 ms" },
    () => d.run<number[]>(OPEN_HISTORY, { repeats: n }),
  );
  await d.run(OPEN_PAGE, { page: "设置" });
  await d.run(CHOOSE_PROJECT, { project: `^${LARGE}$` });
  await measure(
    { name: "opening the pool of 10,000", floor: "click", goal: "≤ 300 ms" },
    () => d.run<number[]>(OPEN_POOL, { away: "设置", repeats: n }),
  );
  await d.run(OPEN_PAGE, { page: "设置" });
  await d.run(CHOOSE_PROJECT, { project: `^${YEAR}$` });
  await measure(
    {
      name: "the one-year dashboard's first paint",
      floor: "click",
      goal: "≤ 300 ms",
    },
    () =>
      d.run<number[]>(DASHBOARD_FIRST_PAINT, {
        away: "设置",
        repeats: n,
      }),
  );
  await measure(
    {
      name: "a tab change on the one-year dashboard (back to 总览)",
      floor: "click",
      goal: "p95 ≤ 100 ms",
    },
    () => d.run<number[]>(TAB_BACK, { repeats: n }),
  );
  return rows;
}

async function floors(d: Driver): Promise<{ key: number[]; click: number[] }> {
  await d.run(BARE_CONTROLS);
  const key = await d.run<number[]>(TYPE_KEYS, {
    name: "^bare input$",
    text: TYPED.slice(0, REPEATS),
  });
  const click = await d.run<number[]>(FLOOR_CLICK, {
    name: "^bare button$",
    repeats: REPEATS,
  });
  return { key, click };
}

interface Result {
  rows: Row[];
  floor: { key: number[]; click: number[] };
  memory?: [string, Memory][];
}

async function inChromium(home: string, seams: string[]): Promise<Result> {
  const server = await serveAt(home, seams);
  let browser: Browser | undefined;
  try {
    browser = await launchBrowser();
    const page = browser.page;
    await page.goto(server.url);
    await page.locator("nav[aria-label]").waitFor();
    const d: Driver = {
      run: (body, arg) => page.evaluate(pageScript(body, arg)),
    };
    const rows = await runCases(d);
    const blank = await browser.context.newPage();
    await blank.setContent(
      "<!doctype html><meta charset=utf-8><title>blank</title><body></body>",
    );
    const floor = await floors({
      run: (body, arg) => blank.evaluate(pageScript(body, arg)),
    });
    return { rows, floor };
  } finally {
    await browser?.close();
    await server.stop();
  }
}

/** The smallest script of the built front end: a page without the application, of the same origin. */
function blankAsset(): string {
  const dir = join(
    process.env.KELVARINE_UI_DIST ?? join(UI_DIR, "dist"),
    "assets",
  );
  const js = readdirSync(dir).filter((f) => f.endsWith(".js"));
  js.sort((a, b) => statSync(join(dir, a)).size - statSync(join(dir, b)).size);
  return `/assets/${js[0]}`;
}

/**
 * The keyed platform and the update server on loopback, as the browsers'
 * seams: neither browser reaches a public host, and the manifest's older
 * version offers no update.
 */
async function withLoopbackPeers<T>(
  body: (seams: string[]) => Promise<T>,
): Promise<T> {
  const fake = await startFakePlatform(() => ANSWER);
  const updates = await startFakeUpdateServer("0.0.0");
  try {
    return await body([
      "--platform-origin",
      `${PLATFORM}=${fake.origin}`,
      "--update-manifest-url",
      updates.manifestUrl,
    ]);
  } finally {
    await updates.stop();
    await fake.stop();
  }
}

async function inWindow(home: string, seams: string[]): Promise<Result> {
  const w = await startRealWindow(
    APP,
    home,
    join(artifactsDir(), "window-bench"),
    seams,
  );
  try {
    return await measureWindow(w);
  } finally {
    await w.close();
  }
}

async function measureWindow(w: RealWindow): Promise<Result> {
  const d: Driver = {
    run: async (body, arg) => (await w.run(pageScript(body, arg))) as never,
  };
  const memory: [string, Memory][] = [];
  await d.run(CHOOSE_PROJECT, { project: `^${YEAR}$` });
  await d.run(OPEN_PAGE, {
    page: "看板",
    control: { role: "tab", name: "^总览$" },
  });
  memory.push(["the one-year dashboard opened", await w.memory()]);
  const rows = await runCases(d);
  // The rounds start from the one-year overview, wherever the cases left off.
  await d.run(OPEN_PAGE, {
    page: "看板",
    control: { role: "tab", name: "^总览$" },
  });
  let done = 0;
  for (const count of wanted("memory") ? SWITCHES : []) {
    // In calls of 20: one WebDriver call must answer within the HTTP
    // client's wait for headers (five minutes), however loaded the machine.
    for (; done < count; done += 20)
      await d.run(SWITCH_ROUNDS, {
        projects: [`^${DAILY}$`, `^${YEAR}$`],
        count: Math.min(20, count - done),
      });
    memory.push([
      `after ${count} project switches and tab changes`,
      await w.memory(),
    ]);
    console.log(
      `[window bench] ${memory.at(-1)![0]}: ${memory.at(-1)![1].totalMb.toFixed(0)} MB`,
    );
  }
  const blank = blankAsset();
  await w.execute(
    `setTimeout(() => { location.href = ${JSON.stringify(blank)}; }, 0); return true;`,
  );
  const t0 = Date.now();
  for (;;) {
    const here = await w
      .execute(
        "return document.readyState === 'complete' ? location.pathname : '';",
      )
      .catch(() => "");
    if (here === blank) break;
    if (Date.now() - t0 > 60_000)
      throw new Error("the window did not leave the page");
    await new Promise((r) => setTimeout(r, 100));
  }
  memory.push(["after leaving the page", await w.memory()]);
  const floor = await floors(d);
  return { rows, floor, memory };
}

const ms = (v: number) => v.toFixed(1).padStart(6);

function print(results: Record<string, Result>) {
  // Printed as each browser finishes, so a later failure keeps what was measured.
  const lines: string[] = [];
  const names = Object.keys(results);
  const cols = names.map(
    (n) => `${n}: median / p95 ms (floor median / p95; ratio at the median)`,
  );
  lines.push(`| case | goal | ${cols.join(" | ")} |`);
  lines.push(`|---|---|${names.map(() => "---").join("|")}|`);
  const first = results[names[0]];
  for (let i = 0; i < first.rows.length; i++) {
    const cells = names.map((n) => {
      const r = results[n].rows[i];
      const f = figures(results[n].floor[r.floor]);
      const v = figures(r.values);
      return `${ms(v.median)} / ${ms(v.p95)} (${f.median.toFixed(1)} / ${f.p95.toFixed(1)}; ${(v.median / f.median).toFixed(1)}×)`;
    });
    lines.push(
      `| ${first.rows[i].name} | ${first.rows[i].goal} | ${cells.join(" | ")} |`,
    );
  }
  for (const n of names) {
    const f = results[n].floor;
    const k = figures(f.key);
    const c = figures(f.click);
    lines.push(
      `floor in ${n}: a key in a bare <input> ${k.median.toFixed(1)} / ${k.p95.toFixed(1)} ms, a click on a bare <button> to the next frame ${c.median.toFixed(1)} / ${c.p95.toFixed(1)} ms`,
    );
  }
  for (const n of names) {
    const memory = results[n].memory;
    if (!memory) continue;
    lines.push(
      `memory of the ${n} (RSS of the program and its WebKit processes):`,
    );
    for (const [when, m] of memory) {
      const parts = Object.entries(m.byName)
        .map(
          ([p, { mb, anonMb }]) =>
            `${p} ${mb.toFixed(0)} [${anonMb.toFixed(0)}]`,
        )
        .join(", ");
      lines.push(
        `  ${when}: ${m.totalMb.toFixed(0)} MB, of it anonymous ${m.anonMb.toFixed(0)} MB (${parts}; anonymous in brackets)`,
      );
    }
  }
  console.log(
    `[window bench] ${REPEATS} repeats per case\n${lines.join("\n")}`,
  );
}

describe.skipIf(!DEVSERVER || !APP)(
  "where the user waits, in Chromium and in the real window",
  () => {
    let home = "";
    afterAll(async () => {
      if (home) await rm(home, { recursive: true, force: true });
    });

    it("prints each figure beside its floor, and the window's memory", async () => {
      const t0 = Date.now();
      home = await prepareHome();
      console.log(
        `[window bench] data ready in ${((Date.now() - t0) / 1000).toFixed(0)} s`,
      );
      const results: Record<string, Result> = {};
      await withLoopbackPeers(async (seams) => {
        if (BROWSERS.includes("chromium"))
          results.Chromium = await inChromium(home, seams);
        if (BROWSERS.includes("window"))
          results["real window"] = await inWindow(home, seams);
      });
      print(results);
    });
  },
);
