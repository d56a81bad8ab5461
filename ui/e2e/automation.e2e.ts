import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  startFakeUpdateServer,
  type FakeUpdateServer,
} from "./fakeUpdateServer";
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
interface TaskView {
  id: string;
  projectId: string;
  kind: string;
  cron: string;
  url: unknown;
}

const tasksOf = async (server: Devserver) =>
  (
    (await invokeOn(server, "list_automation", { projectId: PROJECT })) as {
      tasks: TaskView[];
    }
  ).tasks;

describe.skipIf(!DEVSERVER)(
  "automation page and updates in the browser",
  () => {
    let updates: FakeUpdateServer;
    let server: Devserver;
    let browser: Browser;
    let page: Page;

    beforeAll(async () => {
      updates = await startFakeUpdateServer();
      server = await startDevserver([
        "--update-manifest-url",
        updates.manifestUrl,
      ]);
      // The agreement and the background update check would lay dialogs over
      // the pages under test: accept the one and switch the other off first.
      await invokeOn(server, "accept_eula").catch(() => {});
      await invokeOn(server, "set_update_config", {
        config: {
          auto_check_on_startup: false,
          last_check_time: null,
          skip_version: null,
        },
      }).catch(() => {});
      browser = await launchBrowser();
      page = browser.page;
      await openApp(page, server);
    });

    afterAll(async () => {
      await browser?.close();
      await server?.stop();
      await updates?.stop();
    });

    it("creates a task from one sentence, shows it in the calendar and runs it now with its history", async () => {
      await nav(page, "自动化");
      const project = page.getByTestId(`automation-project-${PROJECT}`);
      await project.waitFor();

      await page.getByLabel("一句话建任务").fill("每周三10点体检官网");
      await page.getByLabel("一句话建任务").press("Enter");
      await messageLine(
        page,
        "已创建「默认项目 · 官网体检」任务（0 0 10 * * 3）",
      ).waitFor();
      const audit = (await tasksOf(server)).find((t) => t.kind === "audit");
      expect(audit?.cron).toBe("0 0 10 * * 3");
      const row = project.locator("[data-kind='audit']");
      await expect
        .poll(() => row.getByLabel(/^执行计划：.* · 官网体检$/).inputValue())
        .toBe("custom");
      expect(
        await row.getByLabel(/^自定义 cron：.* · 官网体检$/).inputValue(),
      ).toBe("0 0 10 * * 3");
      await screenshot(page, "automation-tasks");
      await expectAccessible(page, "automation-tasks");
      expect(await horizontalOverflow(page)).toBeLessThanOrEqual(0);

      // The calendar counts the fires of this month, as the back end lists them.
      await page.getByRole("tab", { name: "日历" }).click();
      await page.getByTestId("month-total").waitFor();
      const calendar = (await invokeOn(server, "get_automation_calendar", {
        days: 31,
      })) as { items: { kind: string; fires: number[] }[] };
      const now = new Date();
      const inMonth = (t: number) => {
        const d = new Date(t * 1000);
        return (
          d.getFullYear() === now.getFullYear() &&
          d.getMonth() === now.getMonth()
        );
      };
      const expected = calendar.items
        .flatMap((i) => i.fires)
        .filter(inMonth).length;
      await expect
        .poll(() => page.getByTestId("month-total").textContent())
        .toBe(`本月共 ${expected} 次定时触发`);
      const auditFires = calendar.items
        .filter((i) => i.kind === "audit")
        .flatMap((i) => i.fires);
      expect(auditFires.length).toBeGreaterThan(0);
      for (const t of auditFires.filter(inMonth)) {
        const day = new Date(t * 1000);
        expect(day.getDay()).toBe(3);
        expect(
          await page.locator(`[data-day='${day.getDate()}']`).textContent(),
        ).toMatch(/\d+ 次$/);
      }
      await screenshot(page, "automation-calendar");
      await expectAccessible(page, "automation-calendar");

      // The project has no web site, so the audit has nothing to look at.
      await page.getByRole("tab", { name: "任务" }).click();
      await row.getByRole("button", { name: /^运行：/ }).click();
      const outcome = messageLine(
        page,
        "任务结束（无数据）：未配置官网地址（任务配置或项目资料里都没有）",
      );
      await outcome.waitFor();
      expect(await outcome.getAttribute("data-tone")).toBe("warning");
      await expect
        .poll(() => row.getByTestId("task-status").textContent())
        .toBe("无数据");
      await row.getByRole("button", { name: "执行记录" }).click();
      const history = row.getByRole("list", { name: "执行记录" });
      await history.waitFor();
      expect(await history.getByRole("listitem").count()).toBe(1);
      expect(await history.getByRole("listitem").textContent()).toContain(
        "无数据未配置官网地址",
      );
      await screenshot(page, "automation-run-history");
      await expectAccessible(page, "automation-run-history");
      expect(browser.pageErrors).toEqual([]);
    });

    it("shows on the task row a run that was started elsewhere", async () => {
      await nav(page, "自动化");
      const row = page
        .getByTestId(`automation-project-${PROJECT}`)
        .locator("[data-kind='probe']");
      await row.getByTestId("task-status").waitFor();
      const probe = (await tasksOf(server)).find((t) => t.kind === "probe");
      // As the tray or the scheduler would: not through this page. The
      // project has no question, so the run ends at once without data.
      expect(
        await invokeOn(server, "run_automation_now", { taskId: probe?.id }),
      ).toMatchObject({ status: "skipped_empty" });
      await expect
        .poll(() => row.getByTestId("task-status").textContent())
        .toBe("无数据");
      expect(browser.pageErrors).toEqual([]);
    });

    it("stores an audit address and clears it again", async () => {
      await nav(page, "自动化");
      const row = page
        .getByTestId(`automation-project-${PROJECT}`)
        .locator("[data-kind='audit']");
      const field = row.getByLabel("体检 URL");
      await field.waitFor();
      const urlOf = async () =>
        (await tasksOf(server)).find((t) => t.kind === "audit")?.url;

      await field.fill("https://brand.example/");
      await field.press("Tab");
      await expect.poll(urlOf).toBe("https://brand.example/");
      await expect
        .poll(() => field.inputValue())
        .toBe("https://brand.example/");

      await field.fill("");
      await field.press("Tab");
      await expect.poll(urlOf).toBe("");
      await expect.poll(() => field.inputValue()).toBe("");
    });

    it("saves the monthly budget and refuses a negative one", async () => {
      await nav(page, "自动化");
      const field = page.getByLabel("月度预算（元）");
      await field.fill("-1");
      await page.getByRole("button", { name: "保存预算" }).click();
      await messageLine(page, "预算需为非负数字").waitFor();

      await field.fill("35.5");
      await page.getByRole("button", { name: "保存预算" }).click();
      await messageLine(page, "预算已保存").waitFor();
      await page.getByText("/ ¥35.50").waitFor();
      expect(await invokeOn(server, "get_automation_budget")).toMatchObject({
        budget: 35.5,
      });
    });

    it("finds an update, downloads it with progress and offers to install it", async () => {
      await nav(page, "设置");
      await page.getByRole("tab", { name: "通用设置" }).click();
      const section = page
        .locator("section")
        .filter({ has: page.getByRole("heading", { name: "软件更新" }) });
      await section.getByText(/^当前 v\d/).waitFor();
      await section.getByRole("button", { name: "检查更新" }).click();
      await section.getByText(`发现新版本 v${updates.version}`).waitFor();
      expect(await section.textContent()).toContain("0.3 MB");
      await expect
        .poll(() => section.getByText(/^上次检查：/).textContent())
        .not.toBe("上次检查：—");

      await section.getByRole("button", { name: "下载更新" }).click();
      // Half of the installer has arrived; the rest is held by the server.
      await section.getByText(/^下载中 ([1-9]\d?)%$/).waitFor();
      await section.scrollIntoViewIfNeeded();
      await screenshot(page, "settings-update-downloading");
      updates.releaseInstaller();
      await section.getByRole("button", { name: "安装并重启" }).waitFor();
      expect(updates.installerRequests).toBe(1);
      await section.scrollIntoViewIfNeeded();
      await screenshot(page, "settings-update-ready");
      await expectAccessible(page, "settings-update-ready");
      expect(browser.pageErrors).toEqual([]);
    });

    it("offers an update found by the background check in the pop-up and downloads it with progress", async () => {
      await invokeOn(server, "set_update_config", {
        config: {
          auto_check_on_startup: true,
          last_check_time: null,
          skip_version: null,
        },
      });
      updates.holdInstaller();
      const asked = updates.manifestRequests;
      // The page checks by itself 20 seconds after it starts.
      await page.reload();
      const popup = page.getByRole("dialog", {
        name: `发现新版本 v${updates.version}`,
      });
      await popup.waitFor();
      expect(updates.manifestRequests).toBe(asked + 1);
      expect(await popup.textContent()).toContain(
        "安装包 0.3 MB · 下载完成后自动安装并重启",
      );
      await screenshot(page, "update-popup");
      await expectAccessible(page, "update-popup");

      await popup.getByRole("button", { name: "一键升级" }).click();
      await popup.getByText(/^下载中 ([1-9]\d?)% · 共 0\.3 MB$/).waitFor();
      expect(
        await popup.getByRole("button", { name: "稍后", exact: true }).count(),
      ).toBe(0);
      await screenshot(page, "update-popup-downloading");
      updates.releaseInstaller();
      // The download is verified and the installation starts; this build
      // is no installed application, so the installer refuses and a retry
      // is offered.
      await popup.getByRole("button", { name: "重新升级" }).waitFor();
      expect(
        await popup.locator("[data-tone='error']").textContent(),
      ).not.toContain("校验失败");
      await screenshot(page, "update-popup-install-refused");
      await expectAccessible(page, "update-popup-install-refused");
      await popup.getByRole("button", { name: "稍后", exact: true }).click();
      await popup.waitFor({ state: "detached" });
      expect(browser.pageErrors).toEqual([]);
    });
  },
);
