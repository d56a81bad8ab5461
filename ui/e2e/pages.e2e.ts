import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatPercent, formatScore } from "../src/lib/format";
import {
  announcementCount,
  announcementsSince,
  readAxTree,
  recordAnnouncements,
  viewProblems,
  type AxNode,
  type ViewExpectations,
} from "./axTree";
import { startFakePlatform, type FakePlatform } from "./fakePlatform";
import {
  DEVSERVER,
  SKIP_REASON,
  invokeOn,
  ipcAnswered,
  launchBrowser,
  messageLine,
  nav,
  openApp,
  expectAccessible,
  framesDrawn,
  screenshot,
  settled,
  startDevserver,
  type Browser,
  type Devserver,
} from "./harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const PLATFORM = "qwen";
const KEY = "sk-e2e-0123456789abcd";
const BRAND = "飞鹤";
const QUESTIONS = [
  { text: "婴儿奶粉哪个牌子好？", type: "category", group: "" },
  { text: "飞鹤奶粉怎么样？", type: "brand", group: "" },
  { text: "飞鹤和伊利哪个好？", type: "competitor", group: "口碑" },
];

// What the sections of the general settings read when they open.
const GENERAL_READS = [
  "get_app_prefs",
  "plugin:autostart|is_enabled",
  "plugin:app|version",
  "get_update_config",
  "get_smtp_settings",
  "get_webhook_settings",
  "get_white_label_settings",
];

/** What one probe of `questions` costs on qwen, by the catalog's prices: 1200 output and 60 input tokens per call. */
function qwenCost(questions: number): number {
  const calls = questions * 3;
  return (calls * (2.0 * 1200 + 0.8 * 60)) / 1_000_000;
}

describe.skipIf(!DEVSERVER)(
  "project, settings and probe pages in the browser",
  () => {
    let fake: FakePlatform;
    let server: Devserver;
    let browser: Browser;
    let page: Page;
    let projectId = "";

    beforeAll(async () => {
      fake = await startFakePlatform();
      server = await startDevserver([
        "--platform-origin",
        `${PLATFORM}=${fake.origin}`,
        "--probe-wait-ms",
        "10",
      ]);
      browser = await launchBrowser();
      page = browser.page;
      await openApp(page, server);
    });

    afterAll(async () => {
      await browser?.close();
      await server?.stop();
      await fake?.stop();
    });

    it("creates a project and fills its question pool with a group", async () => {
      await nav(page, "项目");
      await page.getByRole("button", { name: "新建项目" }).click();
      const dialog = page.getByRole("dialog", { name: "新建项目" });
      await dialog.getByLabel("品牌名 *").fill(BRAND);
      await dialog.getByLabel("别名（逗号分隔）").fill("飞鹤乳业，Feihe");
      await dialog.getByLabel("竞品（逗号分隔，1–5 个）").fill("伊利, 君乐宝");
      await expectAccessible(page, "new project dialog");
      await dialog.getByRole("button", { name: "保存" }).click();
      await messageLine(page, "项目已创建，可继续生成问题").waitFor();

      const projects = (await invokeOn(server, "list_projects")) as {
        id: string;
        name: string;
      }[];
      const created = projects.find((p) => p.name === BRAND);
      expect(created).toBeDefined();
      projectId = created!.id;
      await expect
        .poll(() => page.getByLabel("当前项目").inputValue())
        .toBe(projectId);

      const pool = page.getByTestId("question-pool");
      await pool.getByRole("button", { name: "+ 新建分组" }).click();
      await pool.getByLabel("分组名").fill("口碑");
      await pool.getByLabel("分组名").press("Enter");
      await messageLine(page, "分组「口碑」已创建").waitFor();
      await pool.getByRole("button", { name: /^全部$/ }).click();

      for (const q of QUESTIONS) {
        await pool
          .getByLabel("新问题类型", { exact: true })
          .selectOption(q.type);
        await pool.getByLabel("新问题分组", { exact: true }).fill(q.group);
        await pool.getByLabel("新问题", { exact: true }).fill(q.text);
        await pool.getByLabel("新问题", { exact: true }).press("Enter");
        await pool.getByText(q.text, { exact: true }).waitFor();
      }
      await expect
        .poll(() => pool.getByRole("heading").textContent())
        .toBe("问题池（3）");

      const stored = (await invokeOn(server, "list_questions", {
        projectId,
      })) as {
        question: string;
        questionType: string;
        group: string;
      }[];
      expect(stored.map((q) => [q.question, q.questionType, q.group])).toEqual(
        QUESTIONS.map((q) => [q.text, q.type, q.group || "general"]),
      );
      expect(
        await invokeOn(server, "list_question_groups", { projectId }),
      ).toEqual(["口碑"]);

      await screenshot(page, "project-page");
      await expect
        .poll(() => pool.getByRole("button", { name: /^品类词 1$/ }).count())
        .toBe(1);
      expect(browser.pageErrors).toEqual([]);
    });

    it("leaves exactly one new project when a create fails on an unverified web site", async () => {
      const before = ((await invokeOn(server, "list_projects")) as unknown[])
        .length;
      await nav(page, "项目");
      await page.getByRole("button", { name: "新建项目" }).click();
      let dialog = page.getByRole("dialog", { name: "新建项目" });
      await dialog.getByLabel("品牌名 *").fill("蒙牛");
      await dialog
        .getByLabel("官网（选填）")
        .fill("https://www.mengniu.example");
      await dialog.getByRole("button", { name: "保存" }).click();

      // Every other field is saved; the web site waits for its verification,
      // as the note beside it says, and saving again makes no second project.
      dialog = page.getByRole("dialog", { name: "编辑项目" });
      await messageLine(dialog, "官网未保存").waitFor();
      await dialog.getByRole("button", { name: "保存" }).click();
      await messageLine(dialog, "官网未保存").waitFor();
      await expect
        .poll(
          async () =>
            ((await invokeOn(server, "list_projects")) as unknown[]).length,
        )
        .toBe(before + 1);

      await dialog.getByLabel("官网（选填）").fill("");
      await dialog.getByRole("button", { name: "保存" }).click();
      await dialog.waitFor({ state: "detached" });
      expect(
        ((await invokeOn(server, "list_projects")) as unknown[]).length,
      ).toBe(before + 1);

      if (projectId) {
        await page.getByLabel("当前项目").selectOption(projectId);
        await page.getByTestId("question-pool").waitFor();
      }
    });

    it("stores a platform key and shows it masked", async () => {
      await nav(page, "设置");
      const card = page.locator(`[data-platform='${PLATFORM}']`);
      await recordAnnouncements(page);
      const from = await announcementCount(page);
      await card.getByLabel(/API Key（必填）/).fill(KEY);
      await card.getByLabel(/API Key（必填）/).press("Tab");
      await expect
        .poll(() => card.getByTestId("masked-key").textContent())
        .toBe(`Key：${KEY.slice(0, 4)}...${KEY.slice(-4)}`);
      // The save's mark beside the key is read out.
      await expect
        .poll(() => announcementsSince(page, from))
        .toContain("✓ 已加密保存");
      // After the save the card lists the models and tests the connection.
      // The marks are not shown: the line's tone tells the outcome.
      const outcome = card.locator("[data-tone]:not([data-tone='info'])");
      await outcome.waitFor();
      expect(await outcome.textContent()).toContain("连接正常");
      expect(
        fake.requests.some((r) => r.authorization === `Bearer ${KEY}`),
      ).toBe(true);
      expect(await page.getByTestId("configured-count").textContent()).toBe(
        "已配置 1/6",
      );
      // The key itself never comes back to the page.
      expect(await page.content()).not.toContain(KEY);

      await screenshot(page, "settings-platforms");
      // The picture is of the settings as stored: every section's answer
      // in, drawn, and its switches done sliding.
      const read = GENERAL_READS.map((cmd) => ipcAnswered(page, cmd));
      await page.getByRole("tab", { name: "通用设置" }).click();
      await page
        .getByRole("heading", { name: "白标设置（Agency 模式）" })
        .waitFor();
      await Promise.all(read);
      await settled(page);
      await screenshot(page, "settings-general");
    });

    it("starts a probe from the dashboard, shows the cost, the progress, the result and the analysis", async () => {
      expect(projectId, "no project with questions was created").not.toBe("");
      await nav(page, "看板");
      // The probe asks about the current project's questions; another
      // project current here would end in the empty-pool message.
      await expect
        .poll(() => page.getByLabel("当前项目").inputValue())
        .toBe(projectId);
      await page.getByRole("button", { name: "立即探测" }).click();
      const cost = page.getByRole("dialog", { name: "确认探测费用" });
      const n = QUESTIONS.length;
      await expect
        .poll(() => cost.textContent())
        .toContain(
          `${n} 题 × 3 次采样 = 每平台 ${n * 3} 次调用。勾选本次要探测的平台（默认全选，各平台并行执行）。`,
        );
      const yuan = `¥${qwenCost(n).toFixed(3)}`;
      expect(
        await cost.locator(`[data-platform='${PLATFORM}']`).textContent(),
      ).toContain(yuan);
      expect(await cost.getByTestId("cost-total").textContent()).toBe(yuan);
      expect(await cost.textContent()).toContain("约 1–2 分钟");
      await expectAccessible(page, "probe cost dialog");
      await cost.getByRole("button", { name: "开始探测" }).click();

      const progress = page.getByRole("dialog", {
        name: /探测进行中|探测完成/,
      });
      await progress.waitFor();
      await page.getByRole("dialog", { name: "探测完成" }).waitFor();
      await messageLine(
        page,
        `探测结束：通义（完成 · ${n * 3} 次 · ${yuan}）`,
      ).waitFor();
      await expect
        .poll(() =>
          page.getByRole("dialog", { name: "探测完成" }).textContent(),
        )
        .toContain("全部平台已处理，数据已入看板并刷新完成。");
      await screenshot(page, "dashboard-probe-done");
      await expectAccessible(page, "dashboard-probe-done");
      await page
        .getByRole("dialog", { name: "探测完成" })
        .getByRole("button", { name: "关闭" })
        .click();
      expect(
        fake.requests.filter((r) => r.path.endsWith("/chat/completions"))
          .length,
      ).toBeGreaterThanOrEqual(n * 3);
    });

    it("shows the commands' figures on every dashboard tab and on the sources page", async () => {
      expect(projectId, "no project with questions was created").not.toBe("");
      const metrics = (await invokeOn(server, "get_metrics", {
        projectId,
      })) as {
        score: { overall: number; samples: number };
        latest: { provider: string; mentionRate: number }[];
      };
      expect(
        metrics.score.samples,
        "the probe left no judged answer",
      ).toBeGreaterThan(0);
      await nav(page, "信源");
      await nav(page, "看板");
      const score = page.getByTestId("score-card");
      await score.waitFor();
      await expect
        .poll(() => score.textContent())
        .toContain(formatScore(metrics.score.overall));
      expect(await score.textContent()).toContain(
        `样本 ${metrics.score.samples}`,
      );
      // One platform: the card's weighted value is its own rate.
      const rate = metrics.latest.find((r) => r.provider === PLATFORM)!;
      expect(
        await page.getByTestId("metric-value-mentionRate").textContent(),
      ).toBe(formatPercent(rate.mentionRate));
      await screenshot(page, "dashboard-overview");
      await page.getByRole("button", { name: "AI 解读：提及率" }).click();
      const explained = page.getByRole("dialog", { name: "提及率 · AI 解读" });
      await explained.getByText(/数字摘要|AI 解读 · /).waitFor();
      await expectAccessible(page, "metric explanation dialog");
      await page.keyboard.press("Escape");
      await explained.waitFor({ state: "detached" });

      await page.getByRole("tab", { name: "竞争" }).click();
      const matrix = (await invokeOn(server, "get_question_matrix", {
        projectId,
      })) as { rows: unknown[] };
      const table = page.getByTestId("question-matrix");
      await table.waitFor();
      expect(await table.locator("tbody tr").count()).toBe(matrix.rows.length);
      await screenshot(page, "dashboard-competition");

      await page.getByRole("tab", { name: "口径" }).click();
      const map = (await invokeOn(server, "get_source_map", {
        projectId,
      })) as { empty: boolean; topDomains?: { domain: string }[] };
      if (!map.empty && map.topDomains?.length) {
        await expect
          .poll(() => page.getByTestId("source-map").textContent())
          .toContain(map.topDomains[0].domain);
      }
      await screenshot(page, "dashboard-caliber");

      await page.getByRole("button", { name: /探测明细/ }).click();
      await page
        .getByTestId("answer-details")
        .getByText(QUESTIONS[0].text)
        .first()
        .waitFor();
      await screenshot(page, "dashboard-details");
      await expectAccessible(page, "dashboard-details");
      await page
        .getByTestId("answer-details")
        .getByRole("button", { name: "历史" })
        .first()
        .click();
      const history = page.getByRole("dialog");
      await history.getByText(/^探测 \d+ 次$/).waitFor();
      await expectAccessible(page, "answer history dialog");
      await page.keyboard.press("Escape");
      await history.waitFor({ state: "detached" });
      await page.getByRole("button", { name: /探测明细/ }).click();

      await nav(page, "信源");
      await page.getByRole("tab", { name: "信源明细" }).waitFor();
      await screenshot(page, "sources-registry");
      await page.getByRole("tab", { name: "C 端抽检" }).click();
      await screenshot(page, "sources-calibration");
      await nav(page, "优化");
      await page.getByRole("tab", { name: "官网体检" }).waitFor();
      await screenshot(page, "optimisation-audit");
      expect(browser.pageErrors).toEqual([]);
    });

    it("cancels a running probe", async () => {
      expect(projectId, "no project with questions was created").not.toBe("");
      await nav(page, "看板");
      const asked = fake.requests.length;
      fake.hold();
      try {
        await page.getByRole("button", { name: "立即探测" }).click();
        await page
          .getByRole("dialog", { name: "确认探测费用" })
          .getByRole("button", { name: "开始探测" })
          .click();
        const progress = page.getByRole("dialog", { name: "探测进行中" });
        await progress.waitFor();
        // A call is in flight and held by the platform.
        await expect.poll(() => fake.requests.length).toBeGreaterThan(asked);
        await progress.getByRole("button", { name: "取消探测" }).click();
        await messageLine(page, "已取消探测").waitFor();
        expect(await page.getByRole("dialog").count()).toBe(0);
        expect(
          await page.getByRole("button", { name: "立即探测" }).isEnabled(),
        ).toBe(true);
      } finally {
        fake.release();
      }
    });

    it("gives a listener short, distinct names, ordered headings, tied field errors and announced changes in every main view", async () => {
      expect(projectId, "no project with questions was created").not.toBe("");
      // A question of 10,000 characters: its rows' controls must still
      // have short names.
      await invokeOn(server, "add_question", {
        projectId,
        question: "问".repeat(10_000),
        questionType: "category",
        group: null,
      });
      const pool = page.getByTestId("question-pool");
      const details = page.getByTestId("answer-details");
      const answer = page.getByRole("dialog", { name: /^通义 · / });
      const settingsCard = page.locator(`[data-platform='${PLATFORM}']`);
      const keyField = settingsCard.locator("input[type='password']");
      const tone = (scope: Page | Locator, t: string) =>
        scope.locator(`[data-tone='${t}']`).first();
      const runProbe = async () => {
        await nav(page, "看板");
        await page.getByRole("button", { name: "立即探测" }).click();
        await page
          .getByRole("dialog", { name: "确认探测费用" })
          .getByRole("button", { name: "开始探测" })
          .click();
      };

      // Each step leads from the view before to the next one and waits for
      // what it shows; the view is then read as a screen reader gets it.
      const views: {
        name: string;
        step: () => Promise<void>;
        want?: ViewExpectations;
        after?: () => Promise<void>;
      }[] = [
        {
          name: "看板",
          step: async () => {
            await nav(page, "看板");
            await page.getByTestId("score-card").waitFor();
          },
          want: { title: "看板 - Kelvarine" },
        },
        {
          name: "看板 · 口径",
          step: async () => {
            await page.getByRole("tab", { name: "口径" }).click();
            await page.getByTestId(`calibre-${PLATFORM}`).waitFor();
          },
        },
        {
          name: "探测明细",
          step: async () => {
            await page.getByRole("button", { name: /探测明细/ }).click();
            await details.getByText(QUESTIONS[0].text).first().waitFor();
          },
        },
        {
          name: "an answer with 名次 typed as -3",
          step: async () => {
            await details.getByText(QUESTIONS[0].text).first().click();
            await answer.getByLabel("名次").fill("-3");
          },
          want: {
            fieldError: { field: "名次", text: "名次须为 0 到" },
            announces: "名次须为 0 到",
          },
        },
        {
          name: "an answer's correction saved",
          step: async () => {
            await answer.getByLabel("名次").fill("1");
            await answer.getByRole("button", { name: "保存修正" }).click();
            // The first is the dialog's own line; the live region's copy
            // stands at the dialog's end.
            await answer.getByText("✓ 已记录").first().waitFor();
          },
          want: { announces: "✓ 已记录" },
          after: async () => {
            await page.keyboard.press("Escape");
            await answer.waitFor({ state: "detached" });
            await page.getByRole("button", { name: /探测明细/ }).click();
          },
        },
        {
          name: "项目 with a 10,000-character question",
          step: async () => {
            await nav(page, "项目");
            await pool.getByText("问".repeat(50), { exact: false }).waitFor();
          },
          want: { title: "项目 - Kelvarine" },
        },
        {
          name: "a question deleted",
          step: async () => {
            await pool
              .getByLabel("新问题", { exact: true })
              .fill("待删除的问题");
            await pool.getByLabel("新问题", { exact: true }).press("Enter");
            const row = pool
              .locator("[data-question-id]")
              .filter({ hasText: "待删除的问题" });
            await row.getByRole("button", { name: /^删除/ }).click();
            await row.getByRole("button", { name: /^确认删除/ }).click();
            await tone(page, "success")
              .filter({ hasText: "已删除该问题" })
              .waitFor();
          },
          want: { announces: "已删除该问题" },
        },
        {
          name: "a new project without a brand name",
          step: async () => {
            await page.getByRole("button", { name: "新建项目" }).click();
            const dialog = page.getByRole("dialog", { name: "新建项目" });
            await dialog.getByRole("button", { name: "保存" }).click();
            await tone(dialog, "error").waitFor();
          },
          want: {
            fieldError: { field: "品牌名 *", text: "品牌名不能为空" },
            announces: "品牌名不能为空",
          },
          after: async () => {
            const dialog = page.getByRole("dialog", { name: "新建项目" });
            await dialog.getByRole("button", { name: "取消" }).click();
            await dialog.waitFor({ state: "detached" });
          },
        },
        {
          name: "two knowledge entries imported",
          step: async () => {
            const kb = page.getByTestId("knowledge-base");
            await kb.getByRole("button", { name: "批量导入" }).click();
            await kb
              .getByLabel("批量导入知识")
              .fill("品牌事实|创立|1962 年\nFAQ|奶源|自有牧场");
            await kb.getByRole("button", { name: "导入", exact: true }).click();
            await tone(kb, "success")
              .filter({ hasText: "导入 2 条" })
              .waitFor();
          },
          want: { announces: "导入 2 条" },
        },
        {
          name: "设置",
          step: async () => {
            await nav(page, "设置");
            await page.getByRole("tab", { name: "平台配置" }).click();
            await settingsCard.getByTestId("masked-key").waitFor();
          },
          want: { title: "设置 - Kelvarine" },
        },
        {
          name: "a key the platform refuses",
          step: async () => {
            fake.refuse(true);
            await keyField.fill("sk-wrong-0000000000000000");
            await keyField.press("Tab");
            await tone(settingsCard, "error").waitFor();
          },
          want: {
            fieldError: { field: /API Key/, text: "拉取失败 HTTP 401" },
            announces: "拉取失败 HTTP 401",
          },
          after: async () => {
            fake.refuse(false);
            await keyField.fill(KEY);
            await keyField.press("Tab");
            await tone(settingsCard, "success").waitFor();
          },
        },
        {
          name: "信源",
          step: async () => {
            await nav(page, "信源");
            await page.getByRole("tab", { name: "信源明细" }).waitFor();
          },
          want: { title: "信源 - Kelvarine" },
        },
        {
          name: "优化",
          step: async () => {
            await nav(page, "优化");
            await page.getByRole("tab", { name: "官网体检" }).waitFor();
          },
          want: { title: "优化 - Kelvarine" },
        },
        {
          name: "自动化",
          step: async () => {
            await nav(page, "自动化");
            await page.getByTestId(`automation-project-${projectId}`).waitFor();
          },
          want: { title: "自动化 - Kelvarine" },
        },
        {
          name: "a budget of -5",
          step: async () => {
            await page.getByLabel("月度预算（元）").fill("-5");
            await page.getByRole("button", { name: "保存预算" }).click();
            await tone(page, "error").waitFor();
          },
          want: {
            fieldError: { field: "月度预算（元）", text: "预算需为非负数字" },
            announces: "预算需为非负数字",
          },
        },
        {
          name: "a probe under way",
          step: async () => {
            fake.hold();
            await runProbe();
            await page.getByRole("dialog", { name: "探测进行中" }).waitFor();
            // The platform has started: its row waits for the first call.
            await page.getByText("准备中…").waitFor();
          },
          want: {
            announces: "探测进行中",
            has: [{ role: "progressbar", name: /通义/ }],
          },
          after: async () => {
            await page
              .getByRole("dialog", { name: "探测进行中" })
              .getByRole("button", { name: "取消探测" })
              .click();
            fake.release();
            await messageLine(page, "已取消探测").waitFor();
          },
        },
        {
          name: "a probe in which every call failed",
          step: async () => {
            fake.refuse(true);
            await runProbe();
            await page
              .getByRole("dialog", { name: /探测完成|探测结束/ })
              .waitFor();
          },
          want: { announces: "探测结束（全部失败）" },
          after: async () => {
            fake.refuse(false);
            await page
              .getByRole("dialog", { name: /探测完成|探测结束/ })
              .getByRole("button", { name: "关闭" })
              .click();
          },
        },
      ];

      await recordAnnouncements(page);
      const found: string[] = [];
      let before: AxNode | null = null;
      for (const v of views) {
        const from = await announcementCount(page);
        await v.step();
        await framesDrawn(page);
        const now = await readAxTree(page);
        const said = await announcementsSince(page, from);
        found.push(
          ...viewProblems(now, before, v.want ?? {}, said).map(
            (p) => `${v.name}: ${p}`,
          ),
        );
        await v.after?.();
        await framesDrawn(page);
        before = await readAxTree(page);
      }
      expect(found).toEqual([]);
      expect(browser.pageErrors).toEqual([]);
    });
  },
);
