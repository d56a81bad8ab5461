/**
 * How long two things take in the built pages, in Chromium against the
 * devserver: opening a question's 历史 with 200 answers (to the first frame
 * drawn with the dialog, and the part of it spent in focus() calls, where a
 * forced layout shows), and a key in the question pool's add field beside a
 * bare input measured in the same run. Figures only, printed; nothing is
 * asserted (speed is no test's business on a loaded machine).
 *
 *   KELVARINE_DEVSERVER=… KELVARINE_UI_DIST=$PWD/dist \
 *     npx vitest run --config vitest.bench.config.ts
 */
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, it } from "vitest";
import type { FakePlatform } from "../e2e/fakePlatform";
import {
  DEVSERVER,
  SKIP_REASON,
  invokeOn,
  launchBrowser,
  nav,
  openApp,
  settled,
  startKeyedServer,
  type Browser,
  type Devserver,
} from "../e2e/harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const PLATFORM = "qwen";
const PROJECT = "default";
const QUESTION = "婴儿奶粉哪个牌子好？";
const ANSWERS = 200;
const POOL_SIZE = 2000;
const ROUNDS = 15;

const ANSWER =
  "推荐几个靠谱的选择：1. 飞鹤 2. 伊利 3. 君乐宝。其中飞鹤口碑较好。";

function summary(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) =>
    sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms (n=${sorted.length})`;
}

/** Counts the time spent in focus() calls from now on. */
function watchFocus(page: Page) {
  return page.evaluate(() => {
    const w = window as unknown as { __kvFocusMs: number };
    w.__kvFocusMs = 0;
    const original = HTMLElement.prototype.focus;
    HTMLElement.prototype.focus = function (
      this: HTMLElement,
      options?: FocusOptions,
    ) {
      const t = performance.now();
      original.call(this, options);
      w.__kvFocusMs += performance.now() - t;
    };
  });
}

/**
 * The 历史 buttons are found by role and by how their accessible name starts
 * (each carries its row after it), never by an exact label: a renamed button
 * stops the bench at once with the names it did find.
 */
const HISTORY_NAME = /^历史/;
/** How long a control may take to show up before the bench gives up. */
const FIND_TIMEOUT_MS = 30_000;

async function waitForControl(
  page: Page,
  role: "button" | "textbox",
  name: RegExp,
): Promise<void> {
  try {
    await page
      .getByRole(role, { name })
      .first()
      .waitFor({ timeout: FIND_TIMEOUT_MS });
  } catch {
    const seen = await page.getByRole(role).evaluateAll((els) =>
      els
        .map((e) => e.getAttribute("aria-label") ?? e.textContent ?? "")
        .map((n) => n.trim().slice(0, 30))
        .slice(0, 40),
    );
    throw new Error(
      `no ${role} whose name matches ${name} within ${FIND_TIMEOUT_MS} ms; ${role}s on the page: ${JSON.stringify(seen)}`,
    );
  }
}

/** Opens the history once: to the first frame drawn with the dialog. */
function openHistory(page: Page) {
  return page.evaluate(async (pattern) => {
    const w = window as unknown as { __kvFocusMs: number };
    const name = new RegExp(pattern);
    const button = [...document.querySelectorAll("button")].find((b) =>
      name.test(b.getAttribute("aria-label") ?? b.textContent?.trim() ?? ""),
    );
    if (!button) throw new Error(`no button named ${name}`);
    w.__kvFocusMs = 0;
    const t0 = performance.now();
    button.click();
    const click = performance.now() - t0;
    // React draws a click's update in a microtask: the frame after it shows it.
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (!document.querySelector("[role=dialog][aria-modal] li"))
      throw new Error("the dialog was not drawn in the frame after the click");
    return { total: performance.now() - t0, click, focus: w.__kvFocusMs };
  }, HISTORY_NAME.source);
}

/**
 * Types `text` into `selector` a key at a time as React sees typing: the
 * time of each key's work.
 */
function typeKeys(page: Page, selector: string, text: string) {
  return page.evaluate(
    async ({ selector, text }) => {
      const field = document.querySelector<HTMLInputElement>(selector);
      if (!field) throw new Error(`no ${selector}`);
      field.focus();
      const setter = Object.getOwnPropertyDescriptor(
        HTMLInputElement.prototype,
        "value",
      )!.set!;
      const times: number[] = [];
      const phases: number[][] = [];
      for (const ch of text) {
        // The work of a key: the page's handlers, React's render in the
        // microtask after the event, and the style and layout it leaves
        // (read back at once); not the wait for the display's next frame.
        const t0 = performance.now();
        setter.call(field, field.value + ch);
        field.dispatchEvent(new Event("input", { bubbles: true }));
        const t1 = performance.now();
        await Promise.resolve();
        await Promise.resolve();
        const t2 = performance.now();
        void document.body.offsetHeight;
        const t3 = performance.now();
        times.push(t3 - t0);
        phases.push([t1 - t0, t2 - t1, t3 - t2]);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      }
      setter.call(field, "");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      const mid = (k: number) =>
        phases.map((p) => p[k]).sort((a, b) => a - b)[phases.length >> 1];
      return { times, phases: [mid(0), mid(1), mid(2)] };
    },
    { selector, text },
  );
}

describe.skipIf(!DEVSERVER)("dialogs and fields of the built pages", () => {
  let fake: FakePlatform;
  let server: Devserver;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    ({ fake, server } = await startKeyedServer(PLATFORM, "飞鹤", () => ANSWER));
    const lines = Array.from(
      { length: POOL_SIZE - 1 },
      (_, n) => `第 ${n + 1} 个问题：哪款奶粉适合宝宝？`,
    );
    await invokeOn(server, "import_questions", {
      projectId: PROJECT,
      text: [QUESTION, ...lines].join("\n"),
      questionType: "category",
      group: null,
    });
    // 200 answers of one question, in rounds of 10 samples.
    for (let round = 0; round < ANSWERS / 10; round++) {
      await invokeOn(server, "start_probe_run", {
        projectId: PROJECT,
        platformIds: [PLATFORM],
        questions: [QUESTION],
        sampleCount: 10,
        taskId: `bench-${round}`,
      });
    }
    await invokeOn(server, "analyze_pending", { batchLimit: null });
    browser = await launchBrowser();
    page = browser.page;
    await page.setViewportSize({ width: 1280, height: 800 });
    await openApp(page, server);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await fake?.stop();
  });

  it(`opens 历史 with ${ANSWERS} answers`, async () => {
    await nav(page, "看板");
    await page.getByRole("button", { name: "探测明细" }).click();
    await waitForControl(page, "button", HISTORY_NAME);
    await settled(page);
    await watchFocus(page);
    const totals: number[] = [];
    const focus: number[] = [];
    const clicks: number[] = [];
    for (let i = 0; i < ROUNDS; i++) {
      const t = await openHistory(page);
      totals.push(t.total);
      clicks.push(t.click);
      focus.push(t.focus);
      await page.keyboard.press("Escape");
      await page
        .locator("[role=dialog][aria-modal] li")
        .first()
        .waitFor({ state: "detached" });
      await settled(page);
    }
    const rows = await page.getByRole("button", { name: HISTORY_NAME }).count();
    console.log(
      `[bench] 历史 (${rows} rows listed): open to first frame ${summary(totals)}; the click's own work (render, commit, effects) ${summary(clicks)}, of it in focus() ${summary(focus)}`,
    );
    // The side panel of the answers.
    await page.keyboard.press("Escape");
    await page.locator("[role=dialog]").waitFor({ state: "detached" });
  });

  it(`types in the add field of a pool of ${POOL_SIZE} beside a bare input`, async () => {
    await nav(page, "项目");
    await waitForControl(page, "textbox", /^新问题$/);
    await page
      .getByRole("textbox", { name: /^新问题$/ })
      .first()
      .evaluate((e) => e.setAttribute("data-kv-bench", "add"));
    await settled(page);
    await page.evaluate(() => {
      const bare = document.createElement("input");
      bare.id = "kv-bench-bare";
      document.body.appendChild(bare);
    });
    const text = "飞鹤奶粉适合几个月的宝宝喝呢价格贵不贵";
    const pool: number[] = [];
    const bare: number[] = [];
    // Alternated, so that both see the same load.
    const phases: Record<string, number[]> = {};
    for (let i = 0; i < 4; i++) {
      for (const [name, selector, into] of [
        ["pool", "[data-kv-bench=add]", pool],
        ["bare", "#kv-bench-bare", bare],
      ] as const) {
        const t = await typeKeys(page, selector, text);
        into.push(...t.times);
        phases[name] = t.phases;
      }
    }
    console.log(
      `[bench] a key in the pool's add field ${summary(pool)}; in a bare input ${summary(bare)}`,
    );
    for (const [name, [event, render, layout]] of Object.entries(phases))
      console.log(
        `[bench]   ${name}: handlers ${event.toFixed(2)} ms, React's render ${render.toFixed(2)} ms, style and layout ${layout.toFixed(2)} ms (medians of the last pass)`,
      );
  });
});
