import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  FAKE_MODEL,
  startFakePlatform,
  type FakePlatform,
} from "./fakePlatform";
import {
  DEVSERVER,
  SKIP_REASON,
  invokeOn,
  launchBrowser,
  nav,
  openApp,
  expectAccessible,
  screenshot,
  settled,
  startDevserver,
  type Browser,
  type Devserver,
} from "./harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const PROJECT = "default";
const BRAND = "飞鹤";
const COMPETITORS = ["伊利", "君乐宝"];
const PLATFORMS: [id: string, name: string][] = [
  ["ark", "豆包"],
  ["qwen", "通义"],
  ["kimi", "Kimi"],
  ["zhipu", "智谱"],
  ["yuanbao", "元宝"],
  ["deepseek", "DeepSeek"],
];
const QUESTIONS = [
  "婴儿奶粉哪个牌子好？",
  "国产奶粉推荐哪几个？",
  "奶粉怎么选？",
];
const SERIES = [...PLATFORMS.map(([, name]) => name), "整体"];

/**
 * A platform whose answers name the brand first, second or not at all, in a
 * turn of its own, so that rates and ranks come out as thirds and sixths
 * (the quotients that used to reach the tooltips unrounded). A request for a
 * verdict gets no JSON, so the rules judge every answer.
 */
function answersOf(platform: number) {
  let n = 0;
  return (prompt: string) => {
    if (prompt.includes('"mentioned"')) return "无法判断";
    const turn = (n++ + platform) % 3;
    if (turn === 0 && platform % 2 === 0) return "推荐：1. 伊利 2. 君乐宝。";
    if (turn === 1) return `推荐：1. 伊利 2. ${BRAND} 3. 君乐宝。`;
    return `推荐：1. ${BRAND} 2. 伊利 3. 君乐宝。`;
  };
}

interface DayRow {
  provider: string;
  date: string;
  mentionRate: number | null;
}

describe.skipIf(!DEVSERVER)("dashboard charts in the browser", () => {
  let fakes: FakePlatform[] = [];
  let server: Devserver;
  let browser: Browser;
  let page: Page;
  let byDay: DayRow[] = [];

  beforeAll(async () => {
    fakes = await Promise.all(
      PLATFORMS.map((_, i) => startFakePlatform(answersOf(i))),
    );
    server = await startDevserver([
      ...PLATFORMS.flatMap(([id], i) => [
        "--platform-origin",
        `${id}=${fakes[i].origin}`,
      ]),
      "--probe-wait-ms",
      "10",
    ]);
    // The agreement and the background update check would lay dialogs over
    // the page under test.
    await invokeOn(server, "accept_eula").catch(() => {});
    await invokeOn(server, "set_update_config", {
      config: {
        auto_check_on_startup: false,
        last_check_time: null,
        skip_version: null,
      },
    }).catch(() => {});
    for (const [id] of PLATFORMS)
      await invokeOn(server, "set_provider_key", {
        provider: id,
        apiKey: `sk-e2e-charts-${id}-0123456789`,
        model: FAKE_MODEL,
        baseUrl: "",
      });
    await invokeOn(server, "update_project", {
      projectId: PROJECT,
      name: BRAND,
      brandName: BRAND,
      aliases: [],
      competitors: COMPETITORS,
      website: "",
      description: "",
    });
    for (const question of QUESTIONS)
      await invokeOn(server, "add_question", {
        projectId: PROJECT,
        question,
        questionType: "category",
        group: null,
      });
    const outcome = await invokeOn(server, "start_probe_run", {
      projectId: PROJECT,
      platformIds: PLATFORMS.map(([id]) => id),
      questions: QUESTIONS,
      sampleCount: 3,
      taskId: "e2e-charts",
    });
    expect(
      (outcome as { status?: string }[]).map((r) => r.status),
      JSON.stringify(outcome),
    ).toEqual(PLATFORMS.map(() => "completed"));
    // Judge every stored answer before the page reads the figures.
    while (
      ((await invokeOn(server, "analyze_pending", {
        batchLimit: null,
      })) as number) > 0
    );
    byDay = (
      (await invokeOn(server, "get_metrics", { projectId: PROJECT })) as {
        byDay: DayRow[];
      }
    ).byDay;
    browser = await launchBrowser();
    page = browser.page;
    await openApp(page, server);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await Promise.all(fakes.map((f) => f.stop()));
  });

  const trendCard = () =>
    page.locator("section", {
      has: page.getByRole("heading", { name: "趋势", exact: true }),
    });

  // The chart engine's drawing (the card's icons are SVG as well).
  const chartOf = (card: Locator) =>
    card.locator("[_echarts_instance_] svg").first();

  async function openTrend(width: number, height: number): Promise<Locator> {
    await page.setViewportSize({ width, height });
    await nav(page, "看板");
    const card = trendCard();
    await chartOf(card).waitFor();
    await card.scrollIntoViewIfNeeded();
    return card;
  }

  it("names the platform and gives the rate in per cent in the trend's tooltip", async () => {
    const platforms = new Set(byDay.map((r) => r.provider));
    expect(platforms.size, "the probe left no figures per day").toBe(6);
    const card = await openTrend(1280, 800);
    const chart = chartOf(card);
    const box = (await chart.boundingBox())!;
    // The one day's points sit on the middle of the axis; pointing anywhere
    // above it shows that day's tooltip.
    await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.6);
    const tip = card.locator("div[style*='z-index: 9999999']");
    await expect.poll(() => tip.isVisible()).toBe(true);
    const text = (await tip.innerText()).replace(/\s+/g, " ");
    const today = byDay[0].date;
    expect(text).toContain(today);
    for (const [id, name] of PLATFORMS) {
      const rate = byDay.find((r) => r.provider === id && r.date === today);
      expect(rate?.mentionRate, `no rate for ${id}`).not.toBeNull();
      expect(text).toContain(
        `${name} ${Math.round(rate!.mentionRate! * 100)}%`,
      );
    }
    expect(text).toMatch(/整体 \d{1,3}%/);
    // Nothing raw: no long fractions anywhere in the tooltip.
    expect(text).not.toMatch(/\d\.\d{3,}/);
    await screenshot(page, "dashboard-trend-tooltip");
    await expectAccessible(page, "dashboard-trend-tooltip");
    await page.mouse.move(0, 0);
  });

  it.each([
    [1280, 800],
    [960, 640],
  ])("shows every series of the trend's legend at %i×%i", async (w, h) => {
    const card = await openTrend(w, h);
    const svg = chartOf(card);
    // Where each legend name is drawn, the chart's box, and the plot's top
    // (its top axis label).
    const layout = () =>
      svg.evaluate((el, names) => {
        const rect = (e: Element) => e.getBoundingClientRect();
        const texts = [...el.querySelectorAll("text")];
        const find = (t: string) =>
          texts.find((e) => e.textContent?.trim() === t);
        const chart = rect(el);
        const plotTop = find("100%");
        return {
          pager: texts.some((e) =>
            /^\d+\/\d+$/.test(e.textContent?.trim() ?? ""),
          ),
          hidden: names.filter((n) => {
            const e = find(n);
            if (!e) return true;
            const r = rect(e);
            return (
              r.width === 0 ||
              r.left < chart.left ||
              r.right > chart.right ||
              r.top < chart.top ||
              r.bottom > chart.bottom ||
              (plotTop !== undefined && r.bottom > rect(plotTop).top)
            );
          }),
        };
      }, SERIES);
    await expect.poll(layout).toEqual({ pager: false, hidden: [] });
    await screenshot(page, `dashboard-trend-legend-${w}x${h}`);
  });

  it("describes the trend in words and gives its per-day values as a table", async () => {
    const card = await openTrend(1280, 800);
    const label = await card
      .locator("[_echarts_instance_]")
      .evaluate((el) => [
        el.getAttribute("role"),
        el.getAttribute("aria-label"),
      ]);
    expect(label[0]).toBe("img");
    expect(label[1]).toContain("提及率趋势");
    for (const name of SERIES) expect(label[1]).toContain(name);

    await card.getByRole("button", { name: "查看数据表" }).click();
    const table = card.getByRole("table");
    const cells = await table
      .locator("tr")
      .evaluateAll((rows) =>
        rows.map((r) =>
          [...r.querySelectorAll("th, td")].map((c) => c.textContent),
        ),
      );
    const today = byDay[0].date;
    const head = cells[0];
    expect(head[0]).toBe("日期");
    expect([...head.slice(1)].sort()).toEqual([...SERIES].sort());
    const row = cells.find((r) => r[0] === today)!;
    expect(row, `no row for ${today}`).toBeDefined();
    for (const [id, name] of PLATFORMS) {
      const rate = byDay.find((r) => r.provider === id && r.date === today);
      expect(row[head.indexOf(name)], name).toBe(
        `${Math.round(rate!.mentionRate! * 100)}%`,
      );
    }
    expect(row[head.indexOf("整体")]).toMatch(/^\d{1,3}%$/);
    await card.getByRole("button", { name: "收起数据表" }).click();
    await table.waitFor({ state: "detached" });
  });

  it("scrolls the history dialog's records by keyboard at 960×640", async () => {
    await page.setViewportSize({ width: 960, height: 640 });
    await nav(page, "看板");
    const details = page.getByRole("button", { name: "探测明细" });
    await details.click();
    await page
      .locator("main")
      .getByRole("button", { name: "历史" })
      .first()
      .click();
    const dialog = page.getByRole("dialog");
    const records = dialog.getByRole("region", { name: "探测记录" });
    await records.waitFor();
    // Tab reaches the records: the dialog's close button, then the region.
    const isFocused = () =>
      records.evaluate((el) => el === document.activeElement);
    for (let i = 0; i < 5 && !(await isFocused()); i++)
      await page.keyboard.press("Tab");
    expect(await isFocused()).toBe(true);
    const ring = await records.evaluate((el) => {
      const s = getComputedStyle(el);
      return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0;
    });
    expect(ring).toBe(true);

    const scroll = () =>
      records.evaluate((el) => ({
        top: el.scrollTop,
        end: el.scrollHeight - el.clientHeight,
      }));
    expect((await scroll()).end).toBeGreaterThan(0);
    await page.keyboard.press("PageDown");
    await expect.poll(async () => (await scroll()).top).toBeGreaterThan(0);
    await page.keyboard.press("End");
    await expect
      .poll(async () => {
        const s = await scroll();
        return s.end - s.top;
      })
      .toBeLessThanOrEqual(1);
    await settled(page);
    await screenshot(page, "history-keyboard-scrolled-light");
    await page.emulateMedia({ colorScheme: "dark" });
    try {
      await settled(page);
      await screenshot(page, "history-keyboard-scrolled-dark");
    } finally {
      await page.emulateMedia({ colorScheme: "light" });
    }

    // The points of the rank chart as a table: one row per probe.
    await dialog.getByRole("button", { name: "查看数据表" }).click();
    const probes = await dialog.getByText(/^探测 \d+ 次$/).innerText();
    expect(await dialog.getByRole("table").locator("tbody tr").count()).toBe(
      Number(probes.replace(/\D/g, "")),
    );
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await details.click();
  });
});
