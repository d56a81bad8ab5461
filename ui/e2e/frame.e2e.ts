import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  DEVSERVER,
  SKIP_REASON,
  artifactsDir,
  ensureDir,
  framesDrawn,
  ipcAnswered,
  launchBrowser,
  openApp,
  startDevserver,
  type Browser,
  type Devserver,
} from "./harness";

if (!DEVSERVER) console.warn(SKIP_REASON);

const DEFAULT_ORDER = [
  "dashboard",
  "project",
  "audit",
  "source",
  "automation",
  "settings",
];
const DEFAULT_LABELS = ["看板", "项目", "优化", "信源", "自动化", "设置"];
const GATE = { name: "用户协议与隐私声明" } as const;

const navOrder = (page: Page) =>
  page
    .locator("nav[aria-label='页面导航'] li[data-page-id]")
    .evaluateAll((items) => items.map((li) => li.getAttribute("data-page-id")));

async function waitForFrame(page: Page): Promise<void> {
  await expect
    .poll(() => page.getByTestId("app-version").textContent())
    .toBe("v0.1.28");
}

describe.skipIf(!DEVSERVER)("application frame in the browser", () => {
  let server: Devserver;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    server = await startDevserver();
    browser = await launchBrowser();
    page = browser.page;
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it("shows the agreement gate on first start and not after acceptance", async () => {
    const answered = ipcAnswered(page, "get_eula_accepted");
    await page.goto(server.url);
    await answered;
    const gate = page.getByRole("dialog", GATE);
    await gate.waitFor();
    const accept = gate.getByRole("button", { name: "同意并进入" });
    expect(await accept.isDisabled()).toBe(true);
    await gate
      .getByRole("checkbox", {
        name: "我已阅读并同意《用户协议》与《隐私声明》",
      })
      .check();
    expect(await accept.isEnabled()).toBe(true);
    await accept.click();
    await gate.waitFor({ state: "detached" });

    const answeredAgain = ipcAnswered(page, "get_eula_accepted");
    await page.reload();
    await answeredAgain;
    await waitForFrame(page);
    // The gate would open on the answer: once it is in and drawn, its
    // absence means the acceptance was kept.
    await framesDrawn(page);
    expect(await page.getByRole("dialog", GATE).count()).toBe(0);
  });

  it("shows the version, the six pages in default order and the default project", async () => {
    await openApp(page, server);
    await waitForFrame(page);

    expect(await navOrder(page)).toEqual(DEFAULT_ORDER);
    // Each item: the drag handle, then the button that opens the page.
    const labels = await page
      .locator(
        "nav[aria-label='页面导航'] li[data-page-id] > button:nth-child(2)",
      )
      .allTextContents();
    expect(labels.map((l) => l.trim())).toEqual(DEFAULT_LABELS);

    const picker = page.getByLabel("当前项目");
    await expect.poll(() => picker.inputValue()).toBe("default");
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe(
      "可见性看板",
    );
    expect(browser.pageErrors).toEqual([]);
  });

  it("keeps a reordered navigation across a reload", async () => {
    await openApp(page, server);
    await waitForFrame(page);

    const handle = page.locator(
      "li[data-page-id='settings'] button[title='拖动调整菜单顺序']",
    );
    const target = page.locator("li[data-page-id='dashboard']");
    const from = await handle.boundingBox();
    const to = await target.boundingBox();
    if (!from || !to) throw new Error("navigation items are not laid out");

    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    // Past the drag threshold first, then on to the top of the list.
    await page.mouse.move(from.x + from.width / 2, from.y - 10, { steps: 5 });
    await page.mouse.move(from.x + from.width / 2, to.y + 2, { steps: 20 });
    // The drop goes where the list has opened the gap: wait until the first
    // item has moved down to make room.
    await expect
      .poll(() =>
        target.evaluate(
          (li) =>
            new DOMMatrixReadOnly((li as HTMLElement).style.transform || "none")
              .m42,
        ),
      )
      .toBeGreaterThan(0);
    await page.mouse.up();

    const moved = ["settings", ...DEFAULT_ORDER.slice(0, -1)];
    await expect.poll(() => navOrder(page)).toEqual(moved);

    await page.reload();
    await waitForFrame(page);
    expect(await navOrder(page)).toEqual(moved);
  });

  it.each([
    { stored: "dark", scheme: "light", cls: "dark", bg: "rgb(10, 15, 26)" },
    { stored: "light", scheme: "dark", cls: "light", bg: "rgb(248, 250, 252)" },
    { stored: "system", scheme: "dark", cls: "dark", bg: "rgb(10, 15, 26)" },
    {
      stored: "system",
      scheme: "light",
      cls: "light",
      bg: "rgb(248, 250, 252)",
    },
  ] as const)(
    "applies the stored theme $stored (system $scheme) before the app's code runs",
    async ({ stored, scheme, cls, bg }) => {
      // Without the application's script and stylesheet only the inline
      // first-paint script can set the theme; blocking them from the first
      // load on also keeps the running app from rewriting the stored theme.
      await page.route(/\.(js|css)(\?.*)?$/, (route) => route.abort());
      try {
        await page.emulateMedia({ colorScheme: scheme });
        await page.goto(server.url, { waitUntil: "domcontentloaded" });
        await page.evaluate((theme) => {
          localStorage.setItem(
            "ov-theme-storage",
            JSON.stringify({
              state: { theme, themePreset: "jade", effectiveMode: "light" },
              version: 0,
            }),
          );
        }, stored);
        await page.reload({ waitUntil: "domcontentloaded" });
        const root = await page.evaluate(() => ({
          classes: [...document.documentElement.classList],
          preset: document.documentElement.getAttribute("data-preset"),
          bg: document.documentElement.style.backgroundColor,
          appMounted: document.getElementById("root")?.childElementCount ?? 0,
        }));
        expect(root.appMounted).toBe(0);
        expect(root.classes).toContain(cls);
        expect(root.classes).not.toContain(cls === "dark" ? "light" : "dark");
        expect(root.preset).toBe("jade");
        expect(root.bg).toBe(bg);
      } finally {
        await page.evaluate(() => localStorage.removeItem("ov-theme-storage"));
        await page.unroute(/\.(js|css)(\?.*)?$/);
        await page.emulateMedia({ colorScheme: "light" });
      }
    },
  );

  it("renders the frame with Chinese text and saves a screenshot", async () => {
    await openApp(page, server);
    await waitForFrame(page);

    const file = join(await ensureDir(artifactsDir()), "frame.png");
    await page.screenshot({ path: file, fullPage: false });

    // With no CJK font every ideograph is drawn as the same missing-glyph
    // box; with one, two different characters give different pictures.
    const glyphs = await page.evaluate(() => {
      const font = `32px ${getComputedStyle(document.body).fontFamily}`;
      const draw = (ch: string) => {
        const canvas = document.createElement("canvas");
        canvas.width = 48;
        canvas.height = 48;
        const ctx = canvas.getContext("2d")!;
        ctx.font = font;
        ctx.fillStyle = "#000";
        ctx.fillText(ch, 4, 38);
        return Array.from(ctx.getImageData(0, 0, 48, 48).data);
      };
      const a = draw("看");
      const b = draw("板");
      return {
        inked: a.some((v, i) => i % 4 === 3 && v > 0),
        distinct: a.some((v, i) => v !== b[i]),
      };
    });
    expect(glyphs).toEqual({ inked: true, distinct: true });
    expect(await page.getByText("当前项目").isVisible()).toBe(true);
  });
});
