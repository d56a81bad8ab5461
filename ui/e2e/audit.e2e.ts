import { mkdir, readFile } from "node:fs/promises";
import { basename, join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  FAKE_ANSWER,
  FAKE_MODEL,
  promptOf,
  startFakePlatform,
  type FakePlatform,
} from "./fakePlatform";
import {
  BRAND,
  LINKED_PAGES,
  SITE,
  SITE_DOMAIN,
  SITE_ORIGINS,
  brandHome,
  startFakeSite,
  type FakeSite,
} from "./fakeSite";
import {
  announcementCount,
  announcementsSince,
  recordAnnouncements,
} from "./axTree";
import {
  DEVSERVER,
  SKIP_REASON,
  horizontalOverflow,
  invokeOn,
  launchBrowser,
  messageLine,
  nav,
  openApp,
  expectAccessible,
  screenshot,
  startDevserver,
  type Browser,
  type Devserver,
} from "./harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const PROJECT = "default";
const PLATFORM = "qwen";
const QUESTIONS = ["家用净水器哪个牌子好？", "示例品牌净水器怎么样？"];

// What the parser model answers, by the task its prompt gives it.
const SITE_REVIEW = {
  score: 72,
  strengths: ["首页列出了过滤级数、产水量等具体参数", "品牌名出现在标题与正文"],
  fixes: ["为首页补一段 meta description", "在首页开头加一句话摘要"],
};
const ASSETS = {
  llms_txt: `# ${BRAND}\n> 家用智能净水器品牌\n\n## 核心页面\n- [关于我们](/about): 品牌介绍\n- [产品中心](/products): 全部型号`,
  faq_jsonld: JSON.stringify(
    {
      "@context": "https://schema.org",
      "@type": "FAQPage",
      mainEntity: [
        {
          "@type": "Question",
          name: QUESTIONS[1],
          acceptedAnswer: { "@type": "Answer", text: "主打 RO 反渗透净水器。" },
        },
      ],
    },
    null,
    2,
  ),
};
const CONTENT_REVIEW = {
  score: 76,
  facts: 85,
  faq: 40,
  quotable: 60,
  brand: 90,
  strengths: ["参数具体，可直接引用", "品牌与 RO 净水绑定清晰"],
  fixes: ["增加 3 组常见问答", "开头先给结论句", "补充检测报告编号"],
};

function parserAnswer(prompt: string): string {
  if (prompt.includes("官网的正文摘录")) return JSON.stringify(SITE_REVIEW);
  // Models like to wrap their JSON in a fence or a preface.
  if (prompt.includes("生成两份物料草稿"))
    return "```json\n" + JSON.stringify(ASSETS) + "\n```";
  if (prompt.includes("评审以下文章草稿"))
    return "评审结果如下：\n" + JSON.stringify(CONTENT_REVIEW);
  return FAKE_ANSWER;
}

interface AuditSummary {
  id: string;
  url: string;
  score: number;
  isCompetitor: boolean;
  hasAi: boolean;
  createdAt: number;
}
interface StoredCheck {
  id: string;
  group: string;
  title: string;
  status: string;
  detail: string;
  fix: string;
}
interface StoredAudit {
  score: number;
  checks: StoredCheck[];
  groups: { key: string; label: string; score: number; weight: number }[];
  ai: typeof SITE_REVIEW | null;
}
interface ComparedCheck {
  id: string;
  title: string;
  own: { status: string; detail: string };
  competitor: { status: string; detail: string };
}

const STATUS = { pass: "通过", warn: "待优化", fail: "未通过" } as const;
const FIXED = "✓ 已修复";
const NEW = "🆕 新增问题";
const OPEN = "⚠ 仍待整改";
const KEPT = "➖ 维持通过";

/** The state of a check between a baseline and a later audit. */
function stateOf(c: ComparedCheck): string {
  const was = c.own.status === "pass";
  const is = c.competitor.status === "pass";
  return was ? (is ? KEPT : NEW) : is ? FIXED : OPEN;
}

/** "▲ +2.5" or "▼ 1.0" for a change of two scores shown to one decimal. */
function change(now: number, before: number): string {
  const d = Math.round((now - before) * 10) / 10;
  return d > 0 ? `▲ +${d.toFixed(1)}` : `▼ ${Math.abs(d).toFixed(1)}`;
}

/** The panel titled `title` (exactly, or matching). */
const card = (page: Page, title: string | RegExp) =>
  page.locator("section").filter({
    has: page.getByRole("heading", { name: title, exact: true }),
  });

const texts = (items: Locator) =>
  items.evaluateAll((els) => els.map((e) => e.textContent?.trim() ?? ""));

describe.skipIf(!DEVSERVER)("optimisation page in the browser", () => {
  let site: FakeSite;
  let fake: FakePlatform;
  let server: Devserver;
  let browser: Browser;
  let page: Page;

  const audits = async () =>
    (await invokeOn(server, "list_site_audits", {
      projectId: PROJECT,
      limit: 20,
    })) as AuditSummary[];
  const stored = async (id: string) =>
    (await invokeOn(server, "get_site_audit", { auditId: id })) as StoredAudit;
  const chatPrompts = () =>
    fake.requests
      .filter((r) => r.path.endsWith("/chat/completions"))
      .map((r) => promptOf(r.body));

  beforeAll(async () => {
    site = await startFakeSite();
    fake = await startFakePlatform(parserAnswer);
    server = await startDevserver([
      "--platform-origin",
      `${PLATFORM}=${fake.origin}`,
      ...SITE_ORIGINS.flatMap((o) => ["--site-origin", `${o}=${site.origin}`]),
    ]);
    // The verification file is written to the Downloads folder, which the
    // back end never creates.
    await mkdir(join(server.home, "Downloads"));
    await invokeOn(server, "set_provider_key", {
      provider: PLATFORM,
      apiKey: "sk-e2e-audit-0123456789",
      model: FAKE_MODEL,
      baseUrl: "",
    });
    await invokeOn(server, "update_project", {
      projectId: PROJECT,
      name: BRAND,
      brandName: BRAND,
      aliases: [],
      competitors: [],
      website: "",
      description: "家用智能净水器品牌，主打 RO 反渗透净水器。",
    });
    for (const question of QUESTIONS) {
      await invokeOn(server, "add_question", {
        projectId: PROJECT,
        question,
        questionType: "brand",
        group: null,
      });
    }
    browser = await launchBrowser();
    page = browser.page;
    await openApp(page, server);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    await fake?.stop();
    await site?.stop();
  });

  it("verifies the brand's site with the token file and keeps it as the project's web site", async () => {
    await nav(page, "项目");
    await page
      .getByTestId("profile-card")
      .getByRole("button", { name: "编辑" })
      .click();
    const dialog = page.getByRole("dialog", { name: "编辑项目" });
    await dialog.getByLabel("官网（选填）").fill(SITE);
    const widget = dialog.getByTestId("site-verification");
    await widget.getByText(`站点所有权验证 · ${SITE_DOMAIN}`).waitFor();
    // In both themes: the audit below must still get every stage line after
    // the colour scheme has switched back and forth.
    await expectAccessible(page, "edit project dialog with site verification");

    await widget.getByRole("button", { name: "生成验证文件" }).click();
    const saved = messageLine(widget, "已保存到：");
    await saved.waitFor();
    const file = (await saved.textContent())!.split("已保存到：")[1].trim();
    const name = basename(file);
    expect(name).toMatch(/^kelvarine-verification-[0-9a-f]{32}\.txt$/);
    expect(file).toBe(join(server.home, "Downloads", name));
    expect(await widget.textContent()).toContain(
      `https://${SITE_DOMAIN}/${name}`,
    );

    // Not uploaded yet: the site answers 404 over both schemes.
    const check = widget.getByRole("button", { name: "我已上传，验证" });
    await check.click();
    await messageLine(
      widget,
      "未能读取到验证文件（HTTP 404 Not Found）",
    ).waitFor();

    site.put(`/${name}`, await readFile(file, "utf8"), "text/plain");
    await check.click();
    await dialog.getByText(`${SITE_DOMAIN} 已通过所有权验证`).waitFor();
    await dialog.getByRole("button", { name: "保存", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    expect(
      await invokeOn(server, "get_site_verification", { url: SITE }),
    ).toMatchObject({ domain: SITE_DOMAIN, fileName: name, verified: true });
    expect(
      await invokeOn(server, "get_project", { projectId: PROJECT }),
    ).toMatchObject({ website: SITE });
    expect(browser.pageErrors).toEqual([]);
  });

  it("runs an audit with its stages and shows the score, the fixes and the checks as stored", async () => {
    await nav(page, "优化");
    const address = page.getByLabel("官网地址");
    await expect.poll(() => address.inputValue()).toBe(SITE);
    await page.getByText(`${SITE_DOMAIN} 已通过所有权验证`).waitFor();
    await page.getByText("本项目官网还没有体检记录。").waitFor();

    const start = page.getByRole("button", { name: "开始体检" });
    // The stages are shown in the page; the live regions repeat them.
    const mainArea = page.getByRole("main");
    await recordAnnouncements(page);
    const from = await announcementCount(page);
    // The crawl waits for one page, and the review for the model, until the
    // test has seen the stage.
    site.hold("/about");
    fake.hold();
    try {
      await start.click();
      await expect.poll(() => site.requests.includes("/about")).toBe(true);
      await mainArea.getByText("抓取站点页面…", { exact: true }).waitFor();
      expect(await start.getAttribute("aria-disabled")).toBe("true");
      site.release();
      await mainArea.getByText("AI 内容评审…", { exact: true }).waitFor();
    } finally {
      site.release();
      fake.release();
    }
    const result = page.getByTestId("audit-result");
    await result.waitFor();
    expect(await mainArea.getByText("AI 内容评审…").count()).toBe(0);
    for (const path of LINKED_PAGES) expect(site.requests).toContain(path);

    const list = await audits();
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({
      url: SITE,
      isCompetitor: false,
      hasAi: true,
    });
    const audit = await stored(list[0].id);
    expect(audit.score).toBe(list[0].score);
    const score = audit.score.toFixed(1);
    const passed = audit.checks.filter((c) => c.status === "pass");
    const text = await result.textContent();
    expect(text).toContain(`${score} / 100`);
    // A listener hears the stages as they come and the score at the end.
    const said = await announcementsSince(page, from);
    for (const heard of [
      "抓取站点页面…",
      "AI 内容评审…",
      `官网 GEO 体检总分 ${score} / 100`,
    ])
      expect(said).toContain(heard);
    // The home page and the four pages it links to.
    expect(text).toContain(
      `检查 ${audit.checks.length} 项，通过 ${passed.length} 项 · 抓取 5 页`,
    );
    expect(text).toContain(
      `抓取自 ${SITE} · 规则检查全部本地执行，AI 评审仅供参考`,
    );

    // A bar per group, as long as the group's score out of 100.
    const bars = result.locator("ul").first().locator("li");
    expect(await bars.count()).toBe(audit.groups.length);
    for (const [i, g] of audit.groups.entries()) {
      expect(await bars.nth(i).textContent()).toMatch(
        new RegExp(`^${g.label}\\d+\\.\\d / ${g.weight}$`),
      );
      expect(
        await bars.nth(i).locator("span > span").getAttribute("style"),
      ).toContain(`width: ${g.score}%`);
    }
    expect(audit.groups.some((g) => g.score < 100)).toBe(true);

    // Every check that did not pass, failures first, each with its fix.
    const todo = [
      ...audit.checks.filter((c) => c.status === "fail"),
      ...audit.checks.filter((c) => c.status === "warn"),
    ];
    expect(todo.map((c) => c.id)).toContain("llms_txt");
    const fixes = card(page, `整改清单 · ${todo.length} 项待整改`);
    expect(await texts(fixes.locator("li"))).toEqual(
      todo.map((c) => `${STATUS[c.status as "fail"]} ${c.title} → ${c.fix}`),
    );

    const review = card(page, "内容可引用度（AI 评估）");
    expect(await review.textContent()).toContain(String(SITE_REVIEW.score));
    expect(await texts(review.locator("li"))).toEqual([
      ...SITE_REVIEW.strengths.map((s) => `✓ ${s}`),
      ...SITE_REVIEW.fixes.map((s) => `→ ${s}`),
    ]);

    // The first group is open; a click opens another.
    const details = card(page, "检查项明细");
    const [first, second] = audit.groups;
    const ofGroup = (key: string) =>
      audit.checks.filter((c) => c.group === key);
    const groupButton = (g: { label: string }) =>
      details.getByRole("button").filter({ hasText: g.label });
    const passes = (key: string) =>
      `${ofGroup(key).filter((c) => c.status === "pass").length}/${ofGroup(key).length}`;
    expect(await texts(details.getByRole("button"))).toEqual(
      audit.groups.map((g) => `${g.label}${passes(g.key)}`),
    );
    const shown = await texts(details.locator("li"));
    expect(shown).toEqual(
      ofGroup(first.key).map(
        (c) => `${STATUS[c.status as "pass"]} ${c.title} ${c.detail}`,
      ),
    );
    await groupButton(second).click();
    await expect
      .poll(() => details.locator("li").count())
      .toBe(ofGroup(first.key).length + ofGroup(second.key).length);

    // The history lists it, with the hint about comparing.
    const history = page.getByTestId("audit-history").locator("li");
    await expect.poll(() => history.count()).toBe(1);
    const row = await history.textContent();
    expect(row).toContain(score);
    expect(row).toContain(SITE);
    expect(row).toContain("AI 评审");
    expect(row).not.toContain("竞品");
    expect(await history.getByRole("button", { name: "对比" }).count()).toBe(0);
    await page.getByText(/^已保存 1 次体检——再体检一次后/).waitFor();
    await page.getByText(`本项目官网最近一次体检：${score} 分（`).waitFor();

    await page.evaluate(() => document.querySelector("main")?.scrollTo(0, 0));
    await screenshot(page, "audit-result");
    await expectAccessible(page, "audit-result");
    expect(await horizontalOverflow(page)).toBeLessThanOrEqual(0);
    expect(browser.pageErrors).toEqual([]);
  });

  it("shows a fixed check after a second audit in the re-check strip and the comparison", async () => {
    // Fix one failure and break one passing check.
    site.put("/llms.txt", `# ${BRAND}\n> 家用智能净水器\n`, "text/plain");
    site.put("/", brandHome({ viewport: false }));
    await page.getByRole("button", { name: "开始体检" }).click();
    await expect.poll(async () => (await audits()).length).toBe(2);
    const [now, before] = await audits();
    expect(now.score).toBeGreaterThan(before.score);

    const strip = page.getByText(/^整改复查：/);
    await expect
      .poll(() => strip.textContent())
      .toBe(
        `整改复查：本次 ${now.score.toFixed(1)} 分，上次 ${before.score.toFixed(1)} 分 ${change(now.score, before.score)}`,
      );
    expect(await strip.textContent()).toContain("▲ +");

    const comparison = (await invokeOn(server, "compare_audits", {
      ownAuditId: before.id,
      competitorAuditId: now.id,
    })) as { checks: ComparedCheck[] };
    const byState = (state: string) =>
      comparison.checks.filter((c) => stateOf(c) === state);
    expect(byState(FIXED).map((c) => c.id)).toContain("llms_txt");
    expect(byState(NEW).map((c) => c.id)).toContain("viewport");

    // The trend's legend stands above the plot, clear of every axis label.
    const chart = page
      .locator("section", {
        has: page.getByRole("heading", { name: "体检历史" }),
      })
      .locator("svg")
      .first();
    await chart.getByText("本项目官网").waitFor();
    const boxes = await chart.evaluate((svg) => {
      const box = (t: Element) => {
        const r = t.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
      };
      const texts = [...svg.querySelectorAll("text")];
      return {
        legend: texts.filter((t) => t.textContent === "本项目官网").map(box),
        labels: texts.filter((t) => t.textContent !== "本项目官网").map(box),
      };
    });
    expect(boxes.legend).toHaveLength(1);
    const [legend] = boxes.legend;
    const overlapping = boxes.labels.filter(
      (l) =>
        l.left < legend.right &&
        legend.left < l.right &&
        l.top < legend.bottom &&
        legend.top < l.bottom,
    );
    expect(overlapping).toEqual([]);
    expect(legend.bottom).toBeLessThanOrEqual(
      Math.min(...boxes.labels.map((l) => l.top)),
    );

    // The newest record is compared with the one before it.
    const history = page.getByTestId("audit-history").locator("li");
    await expect.poll(() => history.count()).toBe(2);
    await history.first().getByRole("button", { name: "对比" }).click();
    const picker = page.getByRole("dialog", {
      name: new RegExp(
        `^这条（${now.score.toFixed(1).replace(".", "\\.")} 分 · .+）要和哪一次对比？$`,
      ),
    });
    await picker.waitFor();
    await expectAccessible(page, "audit comparison picker");
    const options = picker.getByRole("listitem");
    expect(await options.count()).toBe(1);
    expect(await options.textContent()).toContain(
      `${before.score.toFixed(1)} 分 · ${SITE}`,
    );
    expect(await options.textContent()).toMatch(/上次$/);
    await options.getByRole("button").click();

    const dialog = page.getByRole("dialog", {
      name: "体检对比：基线 → 对比对象",
    });
    const body = dialog.getByTestId("audit-compare");
    await body.waitFor();
    expect(await dialog.textContent()).toContain(
      "基线 = 整改前的记录；对比对象 = 整改后的新体检。",
    );
    expect(await body.locator("p").first().textContent()).toBe(
      `${before.score.toFixed(1)} → ${now.score.toFixed(1)} ${change(now.score, before.score)}`,
    );
    const chip = (label: string, n: number) =>
      body.getByRole("button", { name: `${label} ${n}`, exact: true });
    for (const [label, n] of [
      ["全部", comparison.checks.length],
      ...[FIXED, NEW, OPEN, KEPT].map((s) => [s, byState(s).length] as const),
    ] as const) {
      expect(await chip(label, n).count(), `${label} ${n}`).toBe(1);
    }
    const rows = body.locator("ul > li");
    expect(await rows.count()).toBe(comparison.checks.length);

    await chip(FIXED, byState(FIXED).length).click();
    const llms = comparison.checks.find((c) => c.id === "llms_txt")!;
    await expect
      .poll(() => texts(rows))
      .toEqual(
        byState(FIXED).map(
          (c) =>
            `${FIXED} ${c.title}基线：${c.own.detail}现状：${c.competitor.detail}`,
        ),
      );
    expect(await rows.first().textContent()).toContain(llms.title);
    await chip(KEPT, byState(KEPT).length).click();
    await expect.poll(() => rows.count()).toBe(byState(KEPT).length);
    expect(await body.locator("ul").textContent()).not.toContain("基线：");
    await chip("全部", comparison.checks.length).click();
    await expect.poll(() => rows.count()).toBe(comparison.checks.length);
    await screenshot(page, "audit-compare");
    await expectAccessible(page, "audit-compare");

    await dialog.getByRole("button", { name: "关闭" }).click();
    await dialog.waitFor({ state: "detached" });
    // The strip opens the same comparison, which Escape closes, giving the
    // focus back to the strip's button; then the strip folds away.
    const again = page.getByRole("button", { name: "查看完整对比" });
    await again.click();
    await chip(FIXED, byState(FIXED).length).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await again.evaluate((b) => b === document.activeElement)).toBe(
      true,
    );
    await page.getByRole("button", { name: "收起" }).click();
    await strip.waitFor({ state: "detached" });
    expect(browser.pageErrors).toEqual([]);
  });

  it("saves the crawl scope, which the next audit keeps to", async () => {
    const scope = card(page, `抓取范围 · ${SITE_DOMAIN}`);
    await scope.waitFor();
    await scope.getByLabel("允许目录").fill("/about， /products");
    await scope.getByLabel("禁止目录").fill("/products/old");
    await scope.getByLabel("内链页数").fill("5");
    await scope.getByRole("button", { name: "保存范围" }).click();
    await messageLine(scope, "抓取范围已保存，下次体检生效").waitFor();
    expect(
      await invokeOn(server, "get_site_scope", { url: SITE }),
    ).toMatchObject({
      domain: SITE_DOMAIN,
      verified: true,
      allowPaths: ["/about", "/products"],
      denyPaths: ["/products/old"],
      maxPages: 5,
    });

    const asked = site.requests.length;
    await page.getByRole("button", { name: "开始体检" }).click();
    await expect.poll(async () => (await audits()).length).toBe(3);
    // Only the allowed directories, without the denied one and without the
    // FAQ page looked for beyond them.
    await expect
      .poll(() => page.getByTestId("audit-result").textContent())
      .toContain("· 抓取 3 页");
    const crawled = site.requests.slice(asked);
    expect(crawled).toEqual(expect.arrayContaining(["/about", "/products"]));
    expect(crawled).not.toContain("/products/old");
    expect(crawled).not.toContain("/faq");
    // The panel reads the saved scope back.
    await expect
      .poll(() => scope.getByLabel("允许目录").inputValue())
      .toBe("/about，/products");
    expect(await scope.getByLabel("内链页数").inputValue()).toBe("5");
  });

  it("drafts the GEO assets with the parser model and saves the edited texts to files", async () => {
    await page.getByRole("tab", { name: "GEO 物料" }).click();
    await page.getByRole("button", { name: "生成物料草稿" }).click();
    const llms = page.getByLabel("llms.txt（部署到站点根目录）");
    const faq = page.getByLabel("FAQPage JSON-LD（嵌入 FAQ 页）");
    await expect.poll(() => llms.inputValue()).toBe(ASSETS.llms_txt);
    expect(await faq.inputValue()).toBe(ASSETS.faq_jsonld);
    await page.getByRole("button", { name: "重新生成" }).waitFor();
    const prompt = chatPrompts().find((p) => p.includes("生成两份物料草稿"))!;
    expect(prompt).toContain(`品牌：${BRAND}`);
    expect(prompt).toContain(QUESTIONS.join("\n"));

    const edited = `${ASSETS.llms_txt}\n- [常见问题](/faq): 滤芯与安装`;
    await llms.fill(edited);
    await page.getByRole("button", { name: "保存到文件" }).click();
    const saved = messageLine(page, /^已保存：/);
    await saved.waitFor();
    const [llmsPath, faqPath] = (await saved.textContent())!
      .replace(/^已保存：/, "")
      .split(" / ");
    expect(basename(llmsPath)).toMatch(
      new RegExp(`^llms-${BRAND}-\\d{8}-\\d{6}\\.txt$`),
    );
    expect(basename(faqPath)).toMatch(
      new RegExp(`^faq-${BRAND}-\\d{8}-\\d{6}\\.jsonld$`),
    );
    expect(llmsPath.startsWith(server.home)).toBe(true);
    expect(await readFile(llmsPath, "utf8")).toBe(edited);
    expect(await readFile(faqPath.trim(), "utf8")).toBe(ASSETS.faq_jsonld);

    await screenshot(page, "audit-assets");
    await expectAccessible(page, "audit-assets");
    expect(await horizontalOverflow(page)).toBeLessThanOrEqual(0);
    expect(browser.pageErrors).toEqual([]);
  });

  it("reviews a draft of at least 100 characters and shows the model's scores", async () => {
    await page.getByRole("tab", { name: "内容优化" }).click();
    const draft = page.getByLabel("文章草稿");
    const analyse = page.getByRole("button", { name: "分析可引用性" });
    const article =
      "示例品牌净水器采用五级过滤与 RO 反渗透膜，日产纯水 800 加仑。".repeat(5);
    const hundred = [...article].slice(0, 100).join("");
    expect(await analyse.isDisabled()).toBe(true);
    // White space around the text does not count.
    await draft.fill(`  ${[...hundred].slice(0, 99).join("")}\n  `);
    await page.getByText("99 字", { exact: true }).waitFor();
    expect(await analyse.isDisabled()).toBe(true);
    await draft.fill(hundred);
    await page.getByText("100 字", { exact: true }).waitFor();
    expect(await analyse.isEnabled()).toBe(true);
    await analyse.click();

    const review = page.getByTestId("content-review");
    await review.waitFor();
    await card(page, "可引用性总分").waitFor();
    expect(await review.locator("p").first().textContent()).toBe(
      String(CONTENT_REVIEW.score),
    );
    const bars = review.locator("ul").first().locator("li");
    const dimensions = [
      ["事实密度", CONTENT_REVIEW.facts, "bg-emerald-500"],
      ["问答适配", CONTENT_REVIEW.faq, "bg-rose-500"],
      ["可摘录性", CONTENT_REVIEW.quotable, "bg-amber-500"],
      ["品牌关联", CONTENT_REVIEW.brand, "bg-emerald-500"],
    ] as const;
    expect(await texts(bars)).toEqual(dimensions.map(([l, v]) => `${l}${v}`));
    for (const [i, [, value, colour]] of dimensions.entries()) {
      const fill = bars.nth(i).locator("span > span");
      expect(await fill.getAttribute("style")).toContain(`width: ${value}%`);
      expect(await fill.getAttribute("class")).toContain(colour);
    }
    expect(await texts(review.locator("ul").nth(1).locator("li"))).toEqual([
      ...CONTENT_REVIEW.strengths.map((s) => `✓ ${s}`),
      ...CONTENT_REVIEW.fixes.map((s) => `→ ${s}`),
    ]);
    expect(
      chatPrompts().some(
        (p) => p.includes("评审以下文章草稿") && p.endsWith(hundred),
      ),
    ).toBe(true);

    await screenshot(page, "audit-content");
    await expectAccessible(page, "audit-content");
    expect(await horizontalOverflow(page)).toBeLessThanOrEqual(0);
    expect(browser.pageErrors).toEqual([]);
  });
});
