/**
 * Every page and tab in the states a new user's first days bring: a new
 * project, the first round being judged, a round in which every call
 * failed and the run after it, work left running while the page was away,
 * and a second project while the first one probes. One devserver and one
 * browser for the whole walk.
 */
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  FAKE_ANSWER,
  startFakePlatform,
  type FakePlatform,
} from "./fakePlatform";
import {
  SITE,
  SITE_DOMAIN,
  SITE_ORIGINS,
  startFakeSite,
  type FakeSite,
} from "./fakeSite";
import {
  DEVSERVER,
  SKIP_REASON,
  invokeOn,
  launchBrowser,
  messageLine,
  nav,
  openApp,
  settled,
  startDevserver,
  type Browser,
  type Devserver,
} from "./harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const PLATFORM = "qwen";
const BRAND = "飞鹤";
const QUESTIONS = ["婴儿奶粉哪个牌子好？", "飞鹤奶粉怎么样？"];
// The judge's prompt opens with this.
const JUDGE = "你是 GEO 监测的解析引擎";
const JUDGEMENT = JSON.stringify({
  mentioned: true,
  rank: 1,
  competitors: ["伊利"],
  sentiment: "positive",
  aspects: {
    price: "positive",
    quality: "positive",
    service: "unknown",
    reputation: "positive",
  },
  evidence: "飞鹤口碑较好",
});

// Every page, and the tabs of those that have them.
const PAGES: readonly { page: string; tabs: readonly string[] }[] = [
  { page: "看板", tabs: ["总览", "竞争", "口径"] },
  { page: "项目", tabs: [] },
  { page: "优化", tabs: ["官网体检", "GEO 物料", "内容优化"] },
  { page: "信源", tabs: ["信源明细", "引用排行", "登记与代查", "C 端抽检"] },
  { page: "自动化", tabs: [] },
  { page: "设置", tabs: [] },
];

// What a page says when there is nothing and nothing on its way.
const NO_DATA =
  /还没有探测数据|等待首次探测|等待探测|还没有数据——|点右上角「立即探测」|点「立即探测」跑一轮/;
// English the user should never read: a script error, or a sentence.
const ENGLISH =
  /\b(undefined|NaN)\b|\[object |is not (an object|a function)|\b[A-Za-z]{2,}(?: [A-Za-z]{2,}){2,}\b/;

/** The text the user sees, without what a platform wrote in its own words. */
const shownText = (page: Page) =>
  page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(
      document.body,
      NodeFilter.SHOW_TEXT,
    );
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest("[data-outside-text],script,style")) continue;
      if (!el.checkVisibility()) continue;
      out.push(n.textContent ?? "");
    }
    return out.join(" ");
  });

interface Expect {
  /** Data or work exists: no "no data" or "start a probe" text. */
  work: boolean;
}

/** What is wrong with the view as it stands now. */
async function problems(page: Page, where: string, e: Expect) {
  await settled(page);
  const text = await shownText(page);
  const found: string[] = [];
  if (text.includes("出错了，未能显示")) found.push(`${where}: error panel`);
  const english = ENGLISH.exec(text);
  if (english) found.push(`${where}: English "${english[0]}"`);
  const none = NO_DATA.exec(text);
  if (e.work && none)
    found.push(`${where}: "${none[0]}" while data or work exists`);
  return found;
}

/** Opens every page and tab and collects what is wrong in each. */
async function walk(page: Page, state: string, e: Expect): Promise<string[]> {
  const found: string[] = [];
  for (const { page: label, tabs } of PAGES) {
    await nav(page, label);
    await page.getByRole("heading", { level: 1 }).first().waitFor();
    if (tabs.length === 0) {
      found.push(...(await problems(page, `${state} · ${label}`, e)));
      continue;
    }
    let failed = false;
    for (const tab of tabs) {
      await page.getByRole("tab", { name: tab, exact: true }).click();
      const here = await problems(page, `${state} · ${label} › ${tab}`, e);
      found.push(...here);
      // An error panel takes the tabs with it.
      failed = here.some((p) => p.endsWith("error panel"));
      if (failed) break;
    }
    // The first tab again, as a page entered afresh shows it.
    if (!failed)
      await page.getByRole("tab", { name: tabs[0], exact: true }).click();
  }
  return found;
}

describe.skipIf(!DEVSERVER)("every page in the first days' states", () => {
  let fake: FakePlatform;
  let site: FakeSite;
  let server: Devserver;
  let browser: Browser;
  let page: Page;
  let fresh = "";
  let probed = "";

  const chooseProject = async (id: string) => {
    await page.getByLabel("当前项目").selectOption(id);
    await expect.poll(() => page.getByLabel("当前项目").inputValue()).toBe(id);
  };
  const startProbe = async () => {
    await nav(page, "看板");
    await page.getByRole("button", { name: "立即探测" }).click();
    const cost = page.getByRole("dialog", { name: "确认探测费用" });
    await cost.getByRole("button", { name: "开始探测" }).click();
  };
  const closeProgress = async (title: string) => {
    const dialog = page.getByRole("dialog", { name: title });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "关闭" }).click();
    await dialog.waitFor({ state: "detached" });
  };
  const score = () => page.getByTestId("score-card").locator("svg text");
  // The header's note while answers are judged.
  const judging = () =>
    page.getByText(/^(解析中 \d+\/\d+|数据解析中，完成后自动刷新)$/);
  const judged = () => expect.poll(() => judging().count()).toBe(0);
  // Runs a round whose answers are held from the judge: a dashboard entered
  // while the round is judged reads the previous round's score (`before`),
  // and `whileJudged` checks more then. Ends with the round judged.
  const probeJudgedLater = async (
    before: string | null,
    whileJudged: () => Promise<void> = async () => {},
  ) => {
    fake.holdPrompts(JUDGE);
    try {
      await startProbe();
      await closeProgress("探测完成");
      await nav(page, "项目");
      await nav(page, "看板");
      await page
        .getByText(
          "最新一轮回答解析中——暂显示上一轮已解析的数据，解析完成后自动刷新",
        )
        .waitFor();
      expect(await score().textContent()).toBe(before);
      await whileJudged();
    } finally {
      fake.holdPrompts(null);
    }
    await judged();
  };

  beforeAll(async () => {
    fake = await startFakePlatform((prompt) =>
      prompt.includes(JUDGE) ? JUDGEMENT : FAKE_ANSWER,
    );
    site = await startFakeSite();
    server = await startDevserver([
      "--platform-origin",
      `${PLATFORM}=${fake.origin}`,
      ...SITE_ORIGINS.flatMap((o) => ["--site-origin", `${o}=${site.origin}`]),
      "--probe-wait-ms",
      "1",
    ]);
    await invokeOn(server, "set_provider_key", {
      provider: PLATFORM,
      apiKey: "sk-e2e-states-0123456789",
      model: "",
      baseUrl: "",
    });
    fresh = String(
      await invokeOn(server, "create_project", {
        name: "新品牌",
        brandName: "新品牌",
      }),
    );
    probed = String(
      await invokeOn(server, "create_project", {
        name: BRAND,
        brandName: BRAND,
      }),
    );
    for (const question of QUESTIONS)
      await invokeOn(server, "add_question", {
        projectId: probed,
        question,
        questionType: "brand",
        group: null,
      });
    // The site passes its ownership check, so that it can be the project's
    // and an audit can run.
    await mkdir(join(server.home, "Downloads"));
    const file = (await invokeOn(server, "create_site_verification", {
      url: SITE,
    })) as { fileName: string; filePath: string };
    site.put(
      `/${file.fileName}`,
      await readFile(file.filePath, "utf8"),
      "text/plain",
    );
    await invokeOn(server, "check_site_verification", { url: SITE });
    await invokeOn(server, "update_project", {
      projectId: probed,
      name: BRAND,
      brandName: BRAND,
      aliases: [],
      competitors: ["伊利", "君乐宝"],
      website: SITE,
      description: "",
    });
    browser = await launchBrowser();
    page = browser.page;
    await openApp(page, server);
  });

  // A step that failed may leave a dialog open over the next test's pages.
  beforeEach(async () => {
    for (let i = 0; i < 3 && (await page.getByRole("dialog").count()) > 0; i++)
      await page.keyboard.press("Escape");
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await site?.stop();
    await fake?.stop();
  });

  it("a new project: every page and tab, without an error panel or English", async () => {
    await chooseProject(fresh);
    expect(await walk(page, "new project", { work: false })).toEqual([]);
    expect(browser.pageErrors).toEqual([]);
  });

  it("the first round being judged: no page says there is no data", async () => {
    await chooseProject(probed);
    fake.holdPrompts(JUDGE);
    try {
      await startProbe();
      await closeProgress("探测完成");
      await judging().first().waitFor();
      const cards = page.getByTestId("metric-mentionRate");
      await expect.poll(() => cards.textContent()).toContain("解析中");
      expect(await walk(page, "first round judged", { work: true })).toEqual(
        [],
      );
    } finally {
      fake.holdPrompts(null);
    }
    await judged();
    await nav(page, "看板");
    await expect.poll(() => score().textContent()).toMatch(/^\d+(\.\d)?$/);
  });

  it("a new round while judged keeps the previous round in the cards and the radar", async () => {
    await chooseProject(probed);
    await nav(page, "看板");
    const before = await score().textContent();
    await probeJudgedLater(before, async () => {
      const radar = page.locator("section").filter({ hasText: "品牌情绪维度" });
      expect(await radar.textContent()).not.toMatch(/等待探测|解析中/);
    });
  });

  it("a round where every call failed leaves no false state, and the run after it neither", async () => {
    await chooseProject(probed);
    await nav(page, "看板");
    const before = await score().textContent();
    fake.refuse(true);
    try {
      await startProbe();
      const dialog = page.getByRole("dialog", { name: "探测结束（全部失败）" });
      await dialog.waitFor();
      // Why the calls failed is on the platform's row.
      expect
        .soft(await dialog.locator("[data-outside-text]").allTextContents())
        .toEqual([expect.stringContaining("Incorrect API key")]);
      await closeProgress("探测结束（全部失败）");
    } finally {
      fake.refuse(false);
    }
    // The failure stays; it is neither "完成" nor a cost.
    const line = messageLine(page, "探测结束：通义（全部失败 · 失败 6 次）");
    await line.waitFor();
    // Whatever the analysis of nothing does, it takes nothing in.
    await judged();
    expect(await line.count()).toBe(1);
    expect(await messageLine(page, "探测新数据已解析入看板").count()).toBe(0);
    expect(await page.getByText("最新一轮回答解析中").count()).toBe(0);
    expect(await score().textContent()).toBe(before);
    expect(await walk(page, "all calls failed", { work: true })).toEqual([]);
    // The report's figures are the latest round with judged answers.
    const path = String(
      await invokeOn(server, "export_report", {
        projectId: probed,
        brief: false,
      }),
    );
    const html = await readFile(path, "utf8");
    expect(html).toContain(`<div class="num">${before}</div>`);

    // The run after it shows the judged round while its own is judged.
    await nav(page, "看板");
    await probeJudgedLater(before);
  });

  it("a probe left running: its page remembers it, another project does not show it", async () => {
    await chooseProject(probed);
    fake.hold();
    try {
      await startProbe();
      await page.getByRole("button", { name: "后台运行，收起" }).click();
      await nav(page, "项目");
      await nav(page, "看板");
      await page.getByRole("button", { name: "探测中…" }).waitFor();
      await page.getByRole("button", { name: "查看探测进度" }).waitFor();

      await chooseProject(fresh);
      await nav(page, "看板");
      await page.getByRole("button", { name: "立即探测" }).waitFor();
      expect(await page.getByRole("button", { name: "探测中…" }).count()).toBe(
        0,
      );
      expect(
        await page.getByRole("button", { name: "查看探测进度" }).count(),
      ).toBe(0);
      expect(
        await walk(page, "second project while probing", { work: false }),
      ).toEqual([]);
      await chooseProject(probed);
      await nav(page, "看板");
      await page.getByRole("button", { name: "探测中…" }).waitFor();
    } finally {
      fake.release();
    }
    await page.getByRole("button", { name: "立即探测" }).waitFor();
    await judged();
  });

  it("an audit left running shows as running, then its stored result", async () => {
    await chooseProject(probed);
    await nav(page, "优化");
    await expect
      .poll(() => page.getByLabel("官网地址").inputValue())
      .toBe(SITE);
    await page.getByText(`${SITE_DOMAIN} 已通过所有权验证`).waitFor();
    site.hold("/about");
    try {
      await page.getByRole("button", { name: "开始体检" }).click();
      await expect.poll(() => site.requests.includes("/about")).toBe(true);
      await nav(page, "看板");
      await nav(page, "优化");
      const start = page.getByRole("button", { name: "开始体检" });
      await expect.poll(() => start.getAttribute("aria-busy")).toBe("true");
    } finally {
      site.release();
    }
    await page.getByTestId("audit-result").waitFor();
    await nav(page, "看板");
    await nav(page, "优化");
    await page.getByTestId("audit-result").waitFor();
    // The history and the line above it name the stored audit.
    await page.getByTestId("audit-history").locator("li").first().waitFor();
    expect(
      await page.getByText("还没有体检记录", { exact: true }).count(),
    ).toBe(0);
    expect(await page.getByText(/本项目官网最近一次体检/).count()).toBe(1);
  });

  it("an automation run left running shows as running when the page comes back", async () => {
    await chooseProject(probed);
    const created = (await invokeOn(server, "set_automation_task", {
      projectId: probed,
      kind: "probe",
      cron: "0 0 8 * * 1",
      enabled: false,
      url: null,
    })) as { id: string };
    await nav(page, "自动化");
    const row = page.getByTestId(`task-${created.id}`);
    const asked = fake.requests.length;
    fake.hold();
    try {
      await row.getByRole("button", { name: /^运行：/ }).click();
      await row.getByRole("button", { name: /^运行中…：/ }).waitFor();
      // The run asks the platform (or the poll shows how it ended instead).
      await expect
        .poll(async () =>
          fake.requests.length > asked
            ? true
            : JSON.stringify(
                await invokeOn(server, "list_automation_runs", {
                  taskId: created.id,
                  limit: 1,
                }),
              ),
        )
        .toBe(true);
      await nav(page, "看板");
      await nav(page, "自动化");
      await row.getByRole("button", { name: /^运行中…：/ }).waitFor();
    } finally {
      fake.release();
    }
    await row.getByRole("button", { name: /^运行：/ }).waitFor();
    expect(browser.pageErrors).toEqual([]);
  });
});
