import { readdir, readFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakePlatform } from "./fakePlatform";
import {
  DEVSERVER,
  SKIP_REASON,
  axeViolationsInBothThemes,
  framesDrawn,
  horizontalOverflow,
  invokeOn,
  ipcAnswered,
  launchBrowser,
  nav,
  openApp,
  artifactsDir,
  ensureDir,
  settled,
  startKeyedServer,
  type Browser,
  type Devserver,
  screenshot,
} from "./harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const PLATFORM = "qwen";
const PROJECT = "default";
const BRAND = "飞鹤";
/** A cited address long enough to reach the next column of the sources table. */
const LONG_URL = `https://example.com/${"reviews/infant-formula-comparison-".repeat(6)}final`;
const ANSWER = `推荐几个靠谱的选择：1. 飞鹤 2. 伊利 3. 君乐宝。其中飞鹤口碑较好，参见 ${LONG_URL} 与 https://example.org/a`;
/** A name and a question of 10,000 characters. */
const LONG_NAME = "超长项目名称".repeat(1667).slice(0, 10_000);
const LONG_QUESTION = "这个问题很长".repeat(1667).slice(0, 10_000);
const POOL_SIZE = 2000;
const WINDOWS = [
  { width: 960, height: 640 },
  { width: 1280, height: 800 },
];

const UI_SRC = resolve(fileURLToPath(new URL(".", import.meta.url)), "../src");

/**
 * Every character of the page sources that is no ASCII and no CJK ideograph,
 * CJK punctuation or full-width form: the symbols and emoji the pages show.
 */
async function symbolsOfPages(): Promise<string[]> {
  const found = new Set<string>();
  const walk = async (dir: string): Promise<void> => {
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) await walk(path);
      else if (/\.(tsx?|css)$/.test(entry.name) && !/\.test\./.test(path)) {
        for (const ch of await readFile(path, "utf8")) {
          const c = ch.codePointAt(0)!;
          const cjk =
            (c >= 0x4e00 && c <= 0x9fff) ||
            (c >= 0x3000 && c <= 0x303f) ||
            (c >= 0xff00 && c <= 0xffef);
          // Variation selectors and joiners only shape the symbol before them.
          const shaping = c === 0xfe0f || c === 0xfe0e || c === 0x200d;
          if (c >= 0x80 && !cjk && !shaping) found.add(ch);
        }
      }
    }
  };
  await walk(UI_SRC);
  return [...found].sort();
}

/**
 * The symbols among `symbols` that the page draws as no glyph: what a canvas
 * in the page's font draws for each is compared with what it draws for code
 * points that no font has (the missing-glyph box), and with nothing at all.
 */
function missingGlyphs(page: Page, symbols: string[]): Promise<string[]> {
  return page.evaluate((symbols) => {
    const family = getComputedStyle(document.body).fontFamily;
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 64;
    const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
    const draw = (text: string) => {
      ctx.clearRect(0, 0, 64, 64);
      ctx.font = `40px ${family}`;
      ctx.textBaseline = "middle";
      ctx.fillStyle = "#000";
      ctx.fillText(text, 8, 32);
      return ctx.getImageData(0, 0, 64, 64).data.join(",");
    };
    // Unassigned code points and a private-use one: no font draws them.
    const boxes = new Set(
      ["\u0378", "\u{10fffd}", "\u{e0fff}", "\uffff"].map(draw),
    );
    const blank = (() => {
      ctx.clearRect(0, 0, 64, 64);
      return ctx.getImageData(0, 0, 64, 64).data.join(",");
    })();
    return symbols.filter((s) => {
      const drawn = draw(s);
      return drawn === blank || boxes.has(drawn);
    });
  }, symbols);
}

/**
 * The visible titles, headers, tabs and buttons whose text runs over more
 * than one line: a title broken inside a word, such as 「提及/率」.
 */
function wrappedTitles(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    const selector = "h1, h2, h3, th, button, [role=tab], label, dt";
    for (const el of document.querySelectorAll<HTMLElement>(selector)) {
      if (el.closest("[role=dialog], [hidden]")) continue;
      const text = (el.textContent ?? "").trim();
      if (!text || el.getClientRects().length === 0) continue;
      const box = el.getBoundingClientRect();
      if (box.bottom < 0 || box.top > innerHeight) continue;
      const range = document.createRange();
      range.selectNodeContents(el);
      const lines = new Set<number>();
      for (const r of range.getClientRects()) {
        if (r.width > 0 && r.height > 0) lines.add(Math.round(r.bottom));
      }
      // Text of one line may sit on rects a pixel or two apart.
      const bottoms = [...lines].sort((a, b) => a - b);
      const rows = bottoms.filter((b, i) => i === 0 || b - bottoms[i - 1] > 4);
      if (rows.length > 1)
        out.push(`${el.tagName.toLowerCase()} 「${text.slice(0, 40)}」`);
    }
    return out;
  });
}

/**
 * The visible buttons, in pages and dialogs, whose content is wider than the
 * button: a label that does not wrap is cut at both ends. A button that
 * ends its text in an ellipsis (a cited address) clips it on purpose.
 */
function overflowingButtons(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>("button")) {
      if (el.closest("[hidden]") || el.getClientRects().length === 0) continue;
      if (getComputedStyle(el).textOverflow === "ellipsis") continue;
      if (el.scrollWidth > el.clientWidth + 1)
        out.push(
          `button 「${(el.textContent ?? "").trim().slice(0, 40)}」 ${el.scrollWidth} px in ${el.clientWidth} px`,
        );
    }
    return out;
  });
}

/**
 * Neighbouring cells of a visible table row whose texts come closer than
 * 8 px or overlap: 「60 11-12 ~ 12-17」, an address that touches the next column.
 */
function crowdedCells(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    // Where a cell's text shows: the text's extent, cut to the boxes in the
    // cell that clip it (an address ending in an ellipsis).
    const textBox = (cell: Element) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      if (rects.length === 0) return null;
      let left = Math.min(...rects.map((r) => r.left));
      let right = Math.max(...rects.map((r) => r.right));
      for (const el of [cell, ...cell.querySelectorAll("*")]) {
        if (getComputedStyle(el).overflowX === "visible") continue;
        const clip = el.getBoundingClientRect();
        left = Math.max(left, clip.left);
        right = Math.min(right, clip.right);
      }
      return { left, right };
    };
    for (const row of document.querySelectorAll("tr")) {
      const box = row.getBoundingClientRect();
      if (box.height === 0 || box.bottom < 0 || box.top > innerHeight) continue;
      const cells = [...row.children];
      for (let i = 0; i + 1 < cells.length; i++) {
        const a = textBox(cells[i]);
        const b = textBox(cells[i + 1]);
        if (a && b && b.left - a.right < 8) {
          out.push(
            `「${(cells[i].textContent ?? "").slice(0, 30)}」|「${(cells[i + 1].textContent ?? "").slice(0, 30)}」 ${Math.round(b.left - a.right)} px`,
          );
        }
      }
    }
    return out;
  });
}

/**
 * Every visible element that shows the start of `text` (10,000 characters):
 * its height, and whether it or a near ancestor gives the full text on hover.
 */
function longTextHolders(page: Page, text: string) {
  return page.evaluate((text) => {
    const head = text.slice(0, 30);
    const out: { tag: string; height: number; hover: boolean }[] = [];
    const walker = document.createTreeWalker(
      document.body,
      NodeFilter.SHOW_TEXT,
    );
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || !(n.nodeValue ?? "").includes(head)) continue;
      if (el.getClientRects().length === 0 || el.closest("option")) continue;
      let hover = false;
      for (
        let a: HTMLElement | null = el, i = 0;
        a && i < 4;
        a = a.parentElement, i++
      ) {
        if ((a.getAttribute("title") ?? "").includes(text)) hover = true;
      }
      out.push({
        tag: el.tagName.toLowerCase(),
        height: el.getBoundingClientRect().height,
        hover,
      });
    }
    return out;
  }, text);
}

describe.skipIf(!DEVSERVER)(
  "pages in a small window, with long texts and a large pool",
  () => {
    let fake: FakePlatform;
    let server: Devserver;
    let browser: Browser;
    let page: Page;

    beforeAll(async () => {
      ({ fake, server } = await startKeyedServer(
        PLATFORM,
        BRAND,
        () => ANSWER,
      ));
      // One probed round gives the dashboard cards and the sources table rows.
      const probed = ["婴儿奶粉哪个牌子好？", "飞鹤奶粉怎么样？"];
      await invokeOn(server, "import_questions", {
        projectId: PROJECT,
        text: probed.join("\n"),
        questionType: "category",
        group: null,
      });
      await invokeOn(server, "start_probe_run", {
        projectId: PROJECT,
        platformIds: [PLATFORM],
        questions: probed,
        sampleCount: 1,
        taskId: "layout-seed",
      });
      // The answers are judged apart from the probe, as the page asks after a run.
      await invokeOn(server, "analyze_pending", { batchLimit: null });
      // The pool of 2,000 questions, in three types and four groups, and one
      // question of 10,000 characters.
      const batch = POOL_SIZE / 4;
      for (const [i, [type, group]] of (
        [
          ["category", "口碑"],
          ["brand", "价格"],
          ["competitor", "渠道"],
          ["category", null],
        ] as const
      ).entries()) {
        const lines = Array.from(
          { length: batch - (i === 0 ? probed.length + 1 : 0) },
          (_, n) =>
            `第 ${i * batch + n + 1} 个问题：哪款奶粉适合${n % 2 ? "一段" : "三段"}宝宝？`,
        );
        await invokeOn(server, "import_questions", {
          projectId: PROJECT,
          text: lines.join("\n"),
          questionType: type,
          group,
        });
      }
      await invokeOn(server, "add_question", {
        projectId: PROJECT,
        question: LONG_QUESTION,
        questionType: "brand",
        group: null,
      });
      // The long question answered once, for the answer dialog's title.
      await invokeOn(server, "start_probe_run", {
        projectId: PROJECT,
        platformIds: [PLATFORM],
        questions: [LONG_QUESTION],
        sampleCount: 1,
        taskId: "layout-long-question",
      });
      await invokeOn(server, "analyze_pending", { batchLimit: null });
      const questions = (await invokeOn(server, "list_questions", {
        projectId: PROJECT,
      })) as unknown[];
      expect(questions).toHaveLength(POOL_SIZE);
      // A second project named with 10,000 characters.
      await invokeOn(server, "create_project", {
        name: LONG_NAME,
        brandName: "长名品牌",
      });

      await ensureDir(artifactsDir());
      browser = await launchBrowser();
      page = browser.page;
      await openApp(page, server);
    });

    afterAll(async () => {
      await browser?.close();
      await server?.stop();
      await fake?.stop();
    });

    it("draws every symbol the pages use with a glyph of an installed font", async () => {
      const symbols = await symbolsOfPages();
      // The symbols that showed as a box before an emoji font was installed.
      expect(symbols).toEqual(expect.arrayContaining(["➖", "⏸", "⏳"]));
      expect(await missingGlyphs(page, symbols)).toEqual([]);
    });

    for (const size of WINDOWS) {
      it(`keeps titles and headers on one line at ${size.width}×${size.height}`, async () => {
        await page.setViewportSize(size);
        const found: string[] = [];
        const violations: string[] = [];
        const check = async (where: string) => {
          await settled(page);
          found.push(
            ...(await wrappedTitles(page)).map((t) => `${where}: ${t}`),
          );
          found.push(
            ...(await crowdedCells(page)).map((t) => `${where}: ${t}`),
          );
          found.push(
            ...(await overflowingButtons(page)).map((t) => `${where}: ${t}`),
          );
          await page.screenshot({
            path: join(artifactsDir(), `layout-${where}-${size.width}.png`),
          });
          violations.push(
            ...(await axeViolationsInBothThemes(
              page,
              `${where} ${size.width}×${size.height}`,
            )),
          );
        };
        await nav(page, "看板");
        await page
          .getByTestId("metric-mentionRate")
          .getByRole("button", { name: "AI 解读" })
          .waitFor();
        await check("dashboard");
        await nav(page, "信源");
        await page
          .getByRole("button", { name: "example.com/reviews", exact: false })
          .first()
          .waitFor();
        await check("sources");
        await nav(page, "项目");
        await page.getByTestId("question-pool").getByRole("heading").waitFor();
        await check("project");
        // The knowledge dialog's long upload button.
        await page.getByRole("button", { name: "AI 自动生成" }).click();
        await page
          .getByRole("dialog")
          .getByRole("button", { name: "上传文档", exact: false })
          .waitFor();
        await check("project-knowledge-dialog");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
        await nav(page, "自动化");
        await page.getByTestId("automation-project-default").waitFor();
        await check("automation");
        // The other tabs, as they first show.
        for (const [where, tabs] of [
          ["看板", ["竞争", "口径"]],
          ["信源", ["引用排行", "登记与代查", "C 端抽检"]],
          ["优化", ["官网体检", "GEO 物料", "内容优化"]],
          ["设置", ["平台配置", "通用设置"]],
        ] as const) {
          await nav(page, where);
          for (const tab of tabs) {
            await page.getByRole("tab", { name: tab, exact: true }).click();
            await check(`${where}-${tab}`);
          }
        }
        expect(found).toEqual([]);
        expect(violations).toEqual([]);
      });
    }

    it("clips a 10,000-character project name and question and gives the full text on hover", async () => {
      await page.setViewportSize(WINDOWS[0]);
      const lineCap = 3 * 24 + 16; // three lines of text with a little padding
      const look = async (where: string, text: string, lines: number) => {
        await settled(page);
        const holders = await longTextHolders(page, text);
        expect(
          holders.length,
          `${where}: the long text is shown`,
        ).toBeGreaterThan(0);
        for (const h of holders) {
          expect(
            h.hover,
            `${where}: ${h.tag} gives the full text on hover`,
          ).toBe(true);
          expect(h.height, `${where}: ${h.tag} is clipped`).toBeLessThanOrEqual(
            lines === 1 ? 40 : lineCap,
          );
        }
        expect(await horizontalOverflow(page)).toBeLessThanOrEqual(0);
      };

      await nav(page, "项目");
      const pool = page.getByTestId("question-pool");
      await pool.getByRole("heading").waitFor();
      // The long question is the last of the pool: scroll the list to it.
      await pool.getByRole("button", { name: /^品牌词/ }).click();
      await page.locator("main").evaluate((m) => m.scrollTo(0, m.scrollHeight));
      await pool.locator(`[title^="${LONG_QUESTION.slice(0, 12)}"]`).waitFor();
      await look("question row", LONG_QUESTION, 3);
      await pool.getByRole("button", { name: /^全部 / }).click();

      // The project chips and the picker name the project of 10,000 characters.
      await look("project chips", LONG_NAME, 1);
      const picker = page.getByLabel("当前项目");
      const longId = (
        (await invokeOn(server, "list_projects")) as {
          id: string;
          name: string;
        }[]
      ).find((p) => p.name === LONG_NAME)!.id;
      await picker.selectOption(longId);
      await expect.poll(() => picker.getAttribute("title")).toBe(LONG_NAME);
      const pickerBox = await picker.boundingBox();
      expect(pickerBox!.height).toBeLessThanOrEqual(40);
      await look("project page", LONG_NAME, 1);

      await nav(page, "自动化");
      await page.getByTestId(`automation-project-${longId}`).waitFor();
      await look("automation", LONG_NAME, 1);
      await page.screenshot({
        path: join(artifactsDir(), "layout-long-name-automation.png"),
      });
      await picker.selectOption(PROJECT);
    });

    it("keeps the answer to a 10,000-character question and 保存修正 in view at 960×640", async () => {
      await page.setViewportSize(WINDOWS[0]);
      await nav(page, "看板");
      await page.getByRole("button", { name: "探测明细" }).click();
      const row = page
        .locator("main li")
        .filter({ hasText: LONG_QUESTION.slice(0, 30) });
      // The row's button is named with the question's start only.
      await row
        .getByRole("button", { name: LONG_QUESTION.slice(0, 20), exact: false })
        .click();
      const dialog = page.getByRole("dialog");
      const save = dialog.getByRole("button", { name: "保存修正" });
      await save.waitFor();
      await settled(page);
      // Drawn where the user can see it and reach it without scrolling:
      // what lies at the middle of the button is the button.
      const reachable = (name: string) =>
        dialog.getByRole("button", { name }).evaluate((el) => {
          const r = el.getBoundingClientRect();
          const at = document.elementFromPoint(
            r.left + r.width / 2,
            r.top + r.height / 2,
          );
          return (
            r.bottom <= innerHeight && r.top >= 0 && !!at && el.contains(at)
          );
        });
      expect(await reachable("保存修正")).toBe(true);
      const title = dialog.getByRole("heading", { level: 2 });
      expect((await title.boundingBox())!.height).toBeLessThanOrEqual(64);
      expect(await title.getAttribute("title")).toBe(`通义 · ${LONG_QUESTION}`);
      // The answer is there, and the whole question too, below the title.
      await dialog.getByText("推荐几个靠谱的选择", { exact: false }).waitFor();
      await dialog.getByText("完整标题").click();
      expect(await dialog.locator("details p").textContent()).toBe(
        `通义 · ${LONG_QUESTION}`,
      );
      await dialog.getByText("完整标题").click();
      await screenshot(page, "answer-long-question-light");
      await page.emulateMedia({ colorScheme: "dark" });
      try {
        await settled(page);
        await screenshot(page, "answer-long-question-dark");
      } finally {
        await page.emulateMedia({ colorScheme: "light" });
      }
      // Usable too: a correction is saved from there.
      await dialog.getByLabel("备注").fill("长问题的修正");
      const saved = ipcAnswered(page, "set_manual_override");
      await save.click();
      expect(((await (await saved).json()) as { ok: boolean }).ok).toBe(true);
      // The line shown (the live region inside the dialog says it as well).
      await dialog.getByText("✓ 已记录").first().waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "探测明细" }).click();
    });

    it("reaches the page, the tabs and the switches by keyboard, each showing its focus", async () => {
      await page.setViewportSize(WINDOWS[0]);
      await nav(page, "看板");
      await page.getByTestId("metric-mentionRate").waitFor();
      /** The focused element's name, its outline and its box shadow; for a
       * hidden checkbox, those of the track drawn beside it. */
      const focusRing = () =>
        page.evaluate(() => {
          const el = document.activeElement as HTMLElement | null;
          if (!el || el === document.body) return null;
          const hidden = el.getBoundingClientRect().width <= 1;
          const shown =
            hidden && el.nextElementSibling instanceof HTMLElement
              ? el.nextElementSibling
              : el;
          const s = getComputedStyle(shown);
          return {
            name:
              el.getAttribute("aria-label") ||
              (el as HTMLInputElement).labels?.[0]?.textContent?.trim() ||
              el.textContent?.trim().slice(0, 20) ||
              el.tagName,
            ring:
              (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0) ||
              s.boxShadow !== "none",
          };
        });

      // The skip link is the first stop and leads past the sidebar to the
      // page, whose keys then scroll it.
      // From the top of the document, as after loading.
      await openApp(page, server);
      await page.getByTestId("metric-mentionRate").waitFor();
      await page.keyboard.press("Tab");
      expect(await focusRing()).toEqual({ name: "跳到主要内容", ring: true });
      const link = page.getByRole("link", { name: "跳到主要内容" });
      const linkBox = (await link.boundingBox())!;
      expect(linkBox.y).toBeGreaterThanOrEqual(0);
      await page.keyboard.press("Enter");
      const main = page.locator("main");
      expect(
        await main.evaluate((m) => m.contains(document.activeElement)),
      ).toBe(true);
      expect((await focusRing())?.name).toBe("可见性看板");
      await main.evaluate((m) => m.scrollTo(0, 0));
      await page.keyboard.press("PageDown");
      await expect
        .poll(() => main.evaluate((m) => m.scrollTop))
        .toBeGreaterThan(0);
      await main.evaluate((m) => m.scrollTo(0, 0));

      // A page's item moves by keyboard from itself: Space picks it up, an
      // arrow moves it, Space puts it down; Enter still opens the page.
      const order = () =>
        page
          .locator("nav[aria-label='页面导航'] li[data-page-id]")
          .evaluateAll((lis) =>
            lis.map((li) => li.getAttribute("data-page-id")),
          );
      const before = await order();
      const item = page
        .locator("nav[aria-label='页面导航']")
        .getByRole("button", { name: "信源", exact: true });
      for (const [arrow, want] of [
        ["ArrowUp", ["dashboard", "project", "source", "audit"]],
        ["ArrowDown", before.slice(0, 4)],
      ] as const) {
        // Each key once the list has come to rest, as a user's would.
        await item.focus();
        await page.keyboard.press("Space");
        await settled(page);
        await page.keyboard.press(arrow);
        await settled(page);
        await page.keyboard.press("Space");
        await expect
          .poll(async () => (await order()).slice(0, 4))
          .toEqual(want);
      }
      expect(await order()).toEqual(before);
      expect(
        await page
          .locator("nav[aria-label='页面导航'] [aria-current='page']")
          .innerText(),
      ).toBe("看板");

      // Tabs: one stop, the arrows move and select, Home and End.
      await nav(page, "设置");
      const tab = (name: string) =>
        page.getByRole("tab", { name, exact: true });
      await tab("平台配置").focus();
      for (const [key, want] of [
        ["ArrowRight", "通用设置"],
        ["ArrowRight", "平台配置"],
        ["End", "通用设置"],
        ["Home", "平台配置"],
        ["ArrowLeft", "通用设置"],
      ] as const) {
        await page.keyboard.press(key);
        expect((await focusRing())?.name, `after ${key}`).toBe(want);
        expect(await tab(want).getAttribute("aria-selected")).toBe("true");
      }
      // The two switches take focus once their settings have loaded (until
      // then they are disabled, and Tab passes them by).
      const general = page.getByRole("tabpanel", { name: "通用设置" });
      for (const name of ["关闭时最小化到托盘", "系统通知"])
        await expect
          .poll(() => general.getByRole("switch", { name }).isEnabled())
          .toBe(true);

      // Every stop of 通用设置 shows where the focus is, switches included.
      const seen: string[] = [];
      const bare: string[] = [];
      for (let i = 0; i < 60; i++) {
        await page.keyboard.press("Tab");
        const f = await focusRing();
        if (!f) break;
        if (seen.includes(f.name) && f.name === seen[0]) break;
        seen.push(f.name);
        if (!f.ring) bare.push(f.name);
      }
      expect(seen).toEqual(
        expect.arrayContaining(["关闭时最小化到托盘", "系统通知"]),
      );
      expect(bare).toEqual([]);
    });

    it("reports the main-thread cost of typing and filtering in a pool of 2,000 questions", async () => {
      await page.setViewportSize(WINDOWS[1]);
      await nav(page, "项目");
      const pool = page.getByTestId("question-pool");
      await expect
        .poll(() => pool.getByRole("heading").textContent())
        .toBe(`问题池（${POOL_SIZE}）`);
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Performance.enable");
      /** Seconds the page's main thread has spent on tasks so far. */
      const taskTime = async () =>
        (
          (await cdp.send("Performance.getMetrics")) as {
            metrics: { name: string; value: number }[];
          }
        ).metrics.find((m) => m.name === "TaskDuration")!.value;
      const costMs = async (work: () => Promise<void>) => {
        await framesDrawn(page);
        const before = await taskTime();
        await work();
        await framesDrawn(page);
        return ((await taskTime()) - before) * 1000;
      };

      // What the measuring itself costs: a click on the pool's title, which
      // changes nothing.
      const idle = await costMs(() => pool.getByRole("heading").click());
      const input = pool.getByLabel("新问题", { exact: true });
      await input.click();
      const keys = "哪款奶粉适合一段宝宝喝比较好呢".length;
      const typing = await costMs(async () => {
        for (const ch of "哪款奶粉适合一段宝宝喝比较好呢")
          await page.keyboard.insertText(ch);
        await expect
          .poll(() => input.inputValue())
          .toBe("哪款奶粉适合一段宝宝喝比较好呢");
      });
      const ascii = "which formula is best".length;
      const typingKeys = await costMs(async () => {
        await input.pressSequentially("which formula is best");
      });
      await input.fill("");

      const filters: [string, RegExp][] = [
        ["品牌词", /^品牌词 /],
        ["全部", /^全部 /],
        ["口碑", /^口碑 /],
        ["只看已暂停", /^只看已暂停/],
        ["只看已暂停 off", /^只看已暂停/],
        ["全部分组", /^全部$/],
      ];
      const filterCosts: string[] = [];
      for (const [label, name] of filters) {
        const ms = await costMs(() =>
          pool.getByRole("button", { name }).click(),
        );
        filterCosts.push(`${label} ${ms.toFixed(1)} ms`);
      }

      const firstRow = pool.locator("li[data-question-id]").first();
      const pauseMs = await costMs(async () => {
        const reloaded = ipcAnswered(page, "list_question_groups");
        await firstRow.getByRole("button", { name: "暂停" }).click();
        await reloaded;
        await firstRow.getByRole("button", { name: "恢复" }).waitFor();
      });
      const drawnRows = await pool.locator("li[data-question-id]").count();

      console.log(
        [
          `[layout] pool of ${POOL_SIZE} questions, ${drawnRows} rows drawn (main-thread task time; goal: ≤ 16 ms per key, ≤ 100 ms per filter change):`,
          `  typing (insertText, Chinese): ${(typing / keys).toFixed(1)} ms per key over ${keys} keys`,
          `  typing (key presses): ${(typingKeys / ascii).toFixed(1)} ms per key over ${ascii} keys`,
          `  filter change: ${filterCosts.join(", ")}`,
          `  pausing one question (with its reload): ${pauseMs.toFixed(1)} ms`,
          `  (a click that changes nothing, measured the same way: ${idle.toFixed(1)} ms)`,
        ].join("\n"),
      );
      expect(drawnRows).toBeLessThan(POOL_SIZE);

      // Scrolled anywhere within the pool, the rows in view are drawn: the
      // middle and the foot of the window show a question row.
      const main = page.locator("main");
      for (const share of [0.3, 0.5, 0.8]) {
        await main.evaluate(
          (m, share) =>
            m.scrollTo(0, (m.scrollHeight - m.clientHeight) * share),
          share,
        );
        await expect
          .poll(() =>
            page.evaluate(() =>
              [0.5, 0.9].map(
                (y) =>
                  document
                    .elementFromPoint(innerWidth * 0.6, innerHeight * y)
                    ?.closest("li[data-question-id]") != null,
              ),
            ),
          )
          .toEqual([true, true]);
      }
      await cdp.detach();
    });
  },
);
