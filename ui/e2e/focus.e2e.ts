import { fileURLToPath } from "node:url";
import type { Locator, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type * as Transitions from "../src/components/focusTransitions";
import {
  FAKE_ANSWER,
  startFakePlatform,
  type FakePlatform,
} from "./fakePlatform";
import {
  DEVSERVER,
  SKIP_REASON,
  expectAccessible,
  framesDrawn,
  invokeOn,
  ipcAnswered,
  launchBrowser,
  messageLine,
  nav,
  openApp,
  startDevserver,
  type Browser,
  type Devserver,
} from "./harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const PLATFORM = "qwen";
const BRAND = "飞鹤";
const QUESTIONS = ["婴儿奶粉哪个牌子好？", "飞鹤奶粉怎么样？"];
// More questions than the pool draws whole.
const POOL_SIZE = 300;
const GATE = { name: "用户协议与隐私声明" } as const;
const NAV = "nav[aria-label='页面导航']";
// The judge's prompt opens with this; its reply makes every answer negative.
const JUDGE = "你是 GEO 监测的解析引擎";
const NEGATIVE_JUDGEMENT = JSON.stringify({
  mentioned: true,
  rank: 1,
  competitors: ["伊利"],
  sentiment: "negative",
  aspects: {},
  evidence: "飞鹤口碑较差",
});

/** Whether the focused element lies inside `scope`. */
const holdsFocus = (scope: Locator) =>
  scope.evaluate((el) => el.contains(document.activeElement));

/** The focused element's accessible text, or its tag when it has none. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "BODY";
    return (
      el.getAttribute("aria-label") ||
      (el as HTMLElement).innerText?.trim() ||
      el.tagName
    );
  });

/** Presses Tab (or Shift+Tab) `times` times; after each, the focus is in `scope`. */
async function tabAround(
  page: Page,
  scope: Locator,
  times: number,
  key = "Tab",
): Promise<void> {
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    expect(await holdsFocus(scope), `${key} #${i + 1} left the dialog`).toBe(
      true,
    );
  }
}

/** The focus machine and its table of transitions, as one script for a page. */
async function transitionsScript(): Promise<string> {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: {
        entry: fileURLToPath(
          new URL("../src/components/focusTransitions.ts", import.meta.url),
        ),
        formats: ["iife"],
        name: "kvFocus",
      },
    },
  });
  const [result] = Array.isArray(out) ? out : [out];
  if (!("output" in result)) throw new Error("the build did not return code");
  return result.output[0].code;
}

describe.skipIf(!DEVSERVER)("keyboard and focus in dialogs", () => {
  let fake: FakePlatform;
  let server: Devserver;
  let browser: Browser;
  let page: Page;
  let projectId = "";

  beforeAll(async () => {
    fake = await startFakePlatform((prompt) =>
      prompt.includes(JUDGE) ? NEGATIVE_JUDGEMENT : FAKE_ANSWER,
    );
    server = await startDevserver([
      "--platform-origin",
      `${PLATFORM}=${fake.origin}`,
      "--probe-wait-ms",
      "10",
    ]);
    browser = await launchBrowser();
    page = browser.page;

    // A project with one judged round, every answer negative.
    projectId = String(
      await invokeOn(server, "create_project", {
        name: BRAND,
        brandName: BRAND,
      }),
    );
    for (const q of QUESTIONS)
      await invokeOn(server, "add_question", {
        projectId,
        question: q,
        questionType: "brand",
        group: null,
      });
    await invokeOn(server, "set_provider_key", {
      provider: PLATFORM,
      apiKey: "sk-e2e-0123456789abcd",
      model: "",
      baseUrl: "",
    });
    await invokeOn(server, "start_probe_run", {
      projectId,
      platformIds: [PLATFORM],
      questions: QUESTIONS,
      sampleCount: 1,
      taskId: "00000000-0000-4000-8000-000000000001",
    });
    await invokeOn(server, "analyze_pending", { batchLimit: 500 });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await fake?.stop();
  });

  // The rows also run in jsdom (dialogStack.test.tsx); here hiding,
  // disabling and the order of the browser's own events are real.
  it("moves the focus machine through its table of transitions", async () => {
    const { FOCUS_CASES } = await import("../src/components/focusTransitions");
    const own = await browser.context.newPage();
    try {
      await own.setContent("<!doctype html><html><body></body></html>");
      await own.addScriptTag({ content: await transitionsScript() });
      const wrong: string[] = [];
      for (const c of FOCUS_CASES) {
        const got = await own.evaluate((name) => {
          const t = (window as unknown as { kvFocus: typeof Transitions })
            .kvFocus;
          const row = t.FOCUS_CASES.find((x) => x.name === name);
          if (!row) throw new Error(`no row ${name}`);
          return t.runFocusCase(row);
        }, c.name);
        if (got.state !== c.state || got.focus !== c.focus)
          wrong.push(
            `${c.name}: ${got.state} on #${got.focus}, not ${c.state} on #${c.focus}`,
          );
      }
      expect(wrong).toEqual([]);
    } finally {
      await own.close();
    }
  });

  it("keeps the agreement gate closed to Tab, and to Enter on 设置 behind it", async () => {
    const answered = ipcAnswered(page, "get_eula_accepted");
    await page.goto(server.url);
    await answered;
    const gate = page.getByRole("dialog", GATE);
    await gate.waitFor();
    await expectAccessible(page, "agreement gate");
    expect(await holdsFocus(gate)).toBe(true);
    await tabAround(page, gate, 12);
    await tabAround(page, gate, 12, "Shift+Tab");

    // The sidebar cannot take the focus, so Enter cannot reach it.
    const settings = page
      .locator(NAV)
      .getByRole("button", { name: "设置", exact: true });
    await settings.evaluate((el) => (el as HTMLElement).focus());
    expect(await holdsFocus(gate)).toBe(true);
    await page.keyboard.press("Enter");
    await framesDrawn(page);
    expect(await page.locator(`${NAV} [aria-current='page']`).innerText()).toBe(
      "看板",
    );
    expect(await page.getByRole("dialog", GATE).count()).toBe(1);

    await gate.getByRole("checkbox").check();
    await gate.getByRole("button", { name: "同意并进入" }).click();
    await gate.waitFor({ state: "detached" });
    expect(await page.locator("[inert]").count()).toBe(0);
  });

  it("opens 查看明细 in a side panel that takes the focus and closes on Escape", async () => {
    await openApp(page, server);
    await page.getByLabel("当前项目").selectOption(projectId);
    await nav(page, "看板");
    const banner = page.getByRole("button", { name: /查看明细/ });
    await banner.click();
    const panel = page.getByRole("dialog", { name: "探测明细" });
    await panel.waitFor();
    expect(await holdsFocus(panel)).toBe(true);
    await panel.getByText(QUESTIONS[0]).first().waitFor();
    await expectAccessible(page, "answer details side panel");
    await tabAround(page, panel, 15);
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    expect(await banner.evaluate((el) => el === document.activeElement)).toBe(
      true,
    );
  });

  it("refuses a rank of 99999999999999999999 with the page's own message", async () => {
    await openApp(page, server);
    await page.getByLabel("当前项目").selectOption(projectId);
    await nav(page, "看板");
    await page.getByRole("button", { name: /查看明细/ }).click();
    const panel = page.getByRole("dialog", { name: "探测明细" });
    await panel.getByText(QUESTIONS[0]).first().click();
    const answer = page.getByRole("dialog", { name: new RegExp(QUESTIONS[0]) });
    await answer.waitFor();
    const rank = answer.getByLabel("名次");
    await rank.fill("99999999999999999999");
    const sent = browser.ipcLog.length;
    await answer.getByRole("button", { name: "保存修正" }).click();
    await messageLine(
      answer,
      "名次须为 0 到 9007199254740991 之间的整数，留空表示无名次",
    ).waitFor();
    expect(
      browser.ipcLog.slice(sent).filter((c) => c.cmd === "set_manual_override"),
    ).toEqual([]);

    // Full-width digits are digits.
    await rank.fill("");
    await rank.pressSequentially("３");
    expect(await rank.inputValue()).toBe("3");
    const saved = ipcAnswered(page, "set_manual_override");
    await answer.getByRole("button", { name: "保存修正" }).click();
    expect(((await (await saved).json()) as { ok: boolean }).ok).toBe(true);
    // The line shown (the live region inside the dialog says it as well).
    await answer.getByText("✓ 已记录").first().waitFor();
    await expectAccessible(page, "answer dialog");

    // The answer dialog closes first, then the panel, one Escape each.
    await page.keyboard.press("Escape");
    await answer.waitFor({ state: "detached" });
    expect(await holdsFocus(panel)).toBe(true);
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
  });

  it("asks before Escape drops the answers pasted in the calibration's step 2", async () => {
    await openApp(page, server);
    await page.getByLabel("当前项目").selectOption(projectId);
    await nav(page, "信源");
    await page.getByRole("tab", { name: "C 端抽检" }).click();
    await page.getByRole("button", { name: /开始抽检/ }).click();
    const dialog = page.getByRole("dialog", { name: "C 端抽检" });
    await dialog.getByRole("button", { name: "下一步：开始提问" }).click();
    const first = dialog.getByLabel("回答 1");
    await first.fill("推荐飞鹤和伊利，飞鹤口碑更好");
    await expectAccessible(page, "calibration step 2");
    await first.press("Escape");
    const ask = page.getByRole("dialog", { name: "放弃本次抽检？" });
    await ask.waitFor();
    await expectAccessible(page, "calibration discard question");
    expect(await holdsFocus(ask)).toBe(true);
    await tabAround(page, ask, 5);
    await ask.getByRole("button", { name: "取消" }).click();
    await ask.waitFor({ state: "detached" });
    expect(await first.inputValue()).toBe("推荐飞鹤和伊利，飞鹤口碑更好");
    expect(await holdsFocus(dialog)).toBe(true);

    await page.keyboard.press("Escape");
    await ask.getByRole("button", { name: "放弃并关闭" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await page.locator("[inert]").count()).toBe(0);
    expect(browser.pageErrors).toEqual([]);
  });

  // Last: the cancelled probe leaves a latest round without judgements,
  // and so no negative banner.
  it("keeps the focus on 立即探测 while its probe runs, and gives it back there", async () => {
    await openApp(page, server);
    await page.getByLabel("当前项目").selectOption(projectId);
    await nav(page, "看板");
    const start = page.getByRole("button", { name: "立即探测" });
    await start.click();
    const cost = page.getByRole("dialog", { name: "确认探测费用" });
    await cost.waitFor();
    await tabAround(page, cost, 8);
    // Escape gives the focus back to the button that opened the dialog.
    await page.keyboard.press("Escape");
    await cost.waitFor({ state: "detached" });
    expect(await focused(page)).toBe("立即探测");

    fake.hold();
    try {
      const asked = fake.requests.length;
      await start.click();
      await cost.getByRole("button", { name: "开始探测" }).click();
      const progress = page.getByRole("dialog", { name: "探测进行中" });
      await progress.waitFor();
      await expect.poll(() => fake.requests.length).toBeGreaterThan(asked);
      await expectAccessible(page, "probe progress dialog");
      // Collapsing leaves the probe running: its button is busy, and holds
      // the focus again (not 「CSV」 beside it).
      await page.keyboard.press("Escape");
      await progress.waitFor({ state: "detached" });
      const busy = page.getByRole("button", { name: "探测中…" });
      expect(await busy.getAttribute("aria-disabled")).toBe("true");
      expect(await focused(page)).toBe("探测中…");
      // Space on it starts nothing.
      const sent = browser.ipcLog.length;
      await page.keyboard.press("Space");
      await framesDrawn(page);
      expect(await cost.count()).toBe(0);
      expect(browser.ipcLog.slice(sent).map((c) => c.cmd)).not.toContain(
        "estimate_probe_cost",
      );

      await page.getByRole("button", { name: "查看探测进度" }).click();
      await progress.getByRole("button", { name: "取消探测" }).click();
      await messageLine(page, "已取消探测").waitFor();
    } finally {
      fake.release();
    }
    expect(browser.pageErrors).toEqual([]);
  });

  it("never drops the focus to the page when the focused control goes away", async () => {
    // A pool long enough to be drawn in part, in its own project.
    const poolId = String(
      await invokeOn(server, "create_project", { name: "池", brandName: "池" }),
    );
    await invokeOn(server, "import_questions", {
      projectId: poolId,
      text: Array.from(
        { length: POOL_SIZE },
        (_, n) => `第 ${n + 1} 个问题：奶粉怎么选？`,
      ).join("\n"),
      questionType: "category",
      group: null,
    });
    const ids = (
      (await invokeOn(server, "list_questions", { projectId: poolId })) as {
        id: string;
      }[]
    ).map((q) => q.id);
    await openApp(page, server);
    const pool = page.getByTestId("question-pool");
    const row = (n: number) => pool.locator(`[data-question-id="${ids[n]}"]`);
    const openPool = async () => {
      await page.getByLabel("当前项目").selectOption(poolId);
      await nav(page, "项目");
      await pool
        .getByLabel("分组筛选")
        .getByRole("button", { name: "全部", exact: true })
        .click();
      await row(0).waitFor();
    };
    const openDashboard = async () => {
      await page.getByLabel("当前项目").selectOption(projectId);
      await nav(page, "看板");
    };
    const progress = page.getByRole("dialog", { name: "探测进行中" });
    const floating = page.getByRole("button", { name: /查看进度/ });
    /** Whether `target` is there and holds the focus (or is it, `exact`). */
    const focusAt = async (target: Locator, exact: boolean) =>
      (await target.count()) === 1 &&
      (await (exact
        ? target.evaluate((el) => el === document.activeElement)
        : holdsFocus(target)));

    const cases: {
      name: string;
      setup: () => Promise<void>;
      act: () => Promise<void>;
      /** Where the focus belongs afterwards. */
      at: Locator;
      /** Whether it must be that control itself, or only inside it. */
      exact: boolean;
    }[] = [
      {
        name: "Enter in the new group's field",
        setup: openPool,
        act: async () => {
          await pool.getByRole("button", { name: "+ 新建分组" }).click();
          await pool.getByLabel("分组名").fill("一段");
          await page.keyboard.press("Enter");
          await pool.getByRole("button", { name: "+ 新建分组" }).waitFor();
        },
        at: pool.getByLabel("分组筛选"),
        exact: false,
      },
      {
        name: "Escape out of a question's inline edit",
        setup: openPool,
        act: async () => {
          await row(1).getByRole("button", { name: "编辑" }).click();
          await row(1).getByLabel("编辑问题").press("Escape");
          await row(1).getByLabel("编辑问题").waitFor({ state: "detached" });
        },
        at: row(1).getByRole("button", { name: "编辑" }),
        exact: true,
      },
      {
        name: "a rename saved with Enter",
        setup: openPool,
        act: async () => {
          await row(2).getByRole("button", { name: "编辑" }).click();
          await row(2).getByLabel("编辑问题").fill("改过的问题");
          await row(2).getByLabel("编辑问题").press("Enter");
          await row(2).getByText("改过的问题").waitFor();
        },
        at: row(2).getByRole("button", { name: "编辑" }),
        exact: true,
      },
      {
        name: "确认删除 on a question",
        setup: openPool,
        act: async () => {
          await row(3).getByRole("button", { name: "删除" }).click();
          await row(3).getByRole("button", { name: "确认删除" }).click();
          await row(3).waitFor({ state: "detached" });
        },
        at: row(4),
        exact: false,
      },
      {
        name: "PageDown on a pool row until it leaves the drawn part",
        setup: openPool,
        act: async () => {
          await row(0).getByRole("button", { name: "暂停" }).focus();
          for (let i = 0; i < 12; i++) await page.keyboard.press("PageDown");
          // Far enough that the row is beyond the rows drawn around the view.
          await expect
            .poll(() =>
              page
                .locator("main")
                .evaluate((m) => m.scrollTop > 3 * m.clientHeight + 1200),
            )
            .toBe(true);
          await framesDrawn(page);
        },
        at: row(0).getByRole("button", { name: "暂停" }),
        exact: true,
      },
      {
        // The row kept drawn above for the focus goes with a refresh (the
        // question was deleted elsewhere): the rows in view stay where they
        // are, and the focus goes to one of them, not to one drawn beyond.
        name: "a refresh without the row kept for the focus",
        setup: async () => undefined,
        act: async () => {
          const main = page.locator("main");
          const inView = () =>
            main.evaluate((m) => {
              const view = m.getBoundingClientRect();
              const rows = [
                ...m.querySelectorAll<HTMLElement>("[data-question-id]"),
              ];
              const seen = rows.find(
                (r) => r.getBoundingClientRect().bottom > view.top + 1,
              );
              const a = document.activeElement;
              const at = a?.getBoundingClientRect();
              return {
                id: seen?.dataset.questionId ?? "",
                top: seen ? seen.getBoundingClientRect().top - view.top : 0,
                focusInView:
                  !!at && at.top >= view.top && at.bottom <= view.bottom,
                focus: `${a?.getAttribute("aria-label") ?? a?.tagName} ${at?.top} ${at?.bottom} in ${view.top} ${view.bottom}`,
              };
            });
          const before = await inView();
          await invokeOn(server, "delete_question", { id: ids[0] });
          // 暂停 on the kept row: its save finds no question, and the list
          // is read again without it.
          await page.keyboard.press("Space");
          await row(0).waitFor({ state: "detached" });
          await framesDrawn(page);
          const after = await inView();
          expect(after.id).toBe(before.id);
          expect(Math.abs(after.top - before.top)).toBeLessThanOrEqual(1);
          expect(after.focusInView, after.focus).toBe(true);
        },
        at: pool,
        exact: false,
      },
      {
        name: "后台运行，收起 in the progress dialog reopened from the floating button",
        setup: async () => {
          await openDashboard();
          await page.getByRole("button", { name: "立即探测" }).click();
          await page
            .getByRole("dialog", { name: "确认探测费用" })
            .getByRole("button", { name: "开始探测" })
            .click();
          await progress
            .getByRole("button", { name: "后台运行，收起" })
            .click();
          await floating.click();
        },
        act: async () => {
          await progress
            .getByRole("button", { name: "后台运行，收起" })
            .click();
          await progress.waitFor({ state: "detached" });
        },
        at: floating,
        exact: true,
      },
      {
        name: "取消探测 in the dialog opened from 查看探测进度",
        setup: () => page.getByRole("button", { name: "查看探测进度" }).click(),
        act: async () => {
          await progress.getByRole("button", { name: "取消探测" }).click();
          // A cancelled run closes its dialog; the button that opened it
          // is gone with the run.
          await progress.waitFor({ state: "detached" });
        },
        // Beside the place of the button that opened it.
        at: page.locator("header").first(),
        exact: false,
      },
    ];

    // Every case is tried; those where the focus went astray are listed.
    const astray: string[] = [];
    fake.hold();
    try {
      for (const c of cases) {
        await c.setup();
        await c.act();
        const there = await focusAt(c.at, c.exact);
        const now = await focused(page);
        if (now === "BODY" || !there) astray.push(`${c.name}: ${now}`);
      }
    } finally {
      fake.release();
    }
    expect(astray).toEqual([]);
    expect(browser.pageErrors).toEqual([]);
  });
});
