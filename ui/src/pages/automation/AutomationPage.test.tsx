import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AutomationTaskView } from "../../api";
import { useProjectsStore } from "../../stores/projects";
import {
  deferred,
  mockBackend,
  type AnswerOf,
  type Backend,
  type HandlerOf,
} from "../../test/backend";
import { AutomationPage } from "./AutomationPage";
import { findMessage } from "../../test/messages";

const PROJECTS = [
  { id: "p1", name: "品牌甲", brandName: "甲" },
  { id: "p2-0123456789", name: "", brandName: "乙" },
];

const task = (over: Partial<AutomationTaskView>): AutomationTaskView => ({
  id: "t1",
  projectId: "p1",
  kind: "probe",
  cron: "0 0 8 * * 1",
  enabled: true,
  lastRunAt: null,
  lastStatus: "",
  estPerRun: 0.1234,
  runsPerMonth: 4,
  url: null,
  running: false,
  ...over,
});

interface Fake {
  backend: Backend;
  tasks: AutomationTaskView[];
  budget: { budget: number; spent: number };
  /** What the back end does with set_automation_task. */
  upsert: HandlerOf<"set_automation_task">;
}

/**
 * A small automation back end: tasks are saved per project and kind as the
 * real upsert does (an audit task keeps its address when none is sent).
 */
function fakeAutomation(tasks: AutomationTaskView[] = []): Fake {
  const backend = mockBackend();
  const fake: Fake = {
    backend,
    tasks: tasks.map((t) => ({ ...t })),
    budget: { budget: 20, spent: 0.5 },
    upsert: () => ({ id: "", runsPerMonth: 0 }),
  };
  let next = 1;
  backend.handle("plugin:autostart|is_enabled", () => false);
  backend.handle("list_automation", () => ({
    tasks: fake.tasks.map((t) => ({ ...t })),
  }));
  backend.handle("get_automation_budget", () => ({ ...fake.budget }));
  backend.handle("set_automation_budget", (a) => {
    fake.budget.budget = a.yuan;
    return null;
  });
  fake.upsert = (a) => {
    if (a.cron.split(" ").length !== 6) throw "cron 必须为 6 段";
    let t = fake.tasks.find(
      (x) => x.projectId === a.projectId && x.kind === a.kind,
    );
    if (!t) {
      t = task({
        id: `new${next++}`,
        projectId: a.projectId,
        kind: a.kind,
      });
      fake.tasks.push(t);
    }
    t.cron = a.cron;
    t.enabled = a.enabled;
    if (a.kind === "audit") {
      if (a.url !== null) t.url = a.url;
    } else t.url = null;
    return { id: t.id, runsPerMonth: 4 };
  };
  backend.handle("set_automation_task", (a) => fake.upsert(a));
  backend.handle("list_automation_runs", () => []);
  backend.handle("get_automation_calendar", () => ({ days: 31, items: [] }));
  return fake;
}

beforeEach(() => {
  useProjectsStore.setState({
    projects: PROJECTS,
    activeId: "p1",
    loaded: true,
  });
});

const projectBlock = (id: string) =>
  within(screen.getByTestId(`automation-project-${id}`));

const kindRow = (projectId: string, kind: string) =>
  within(
    screen
      .getByTestId(`automation-project-${projectId}`)
      .querySelector(`[data-kind="${kind}"]`) as HTMLElement,
  );

async function renderPage() {
  render(<AutomationPage />);
  await screen.findByTestId("automation-project-p1");
}

describe("automation tasks", () => {
  it("shows every project with its three kinds, tasks or not", async () => {
    fakeAutomation([
      task({
        lastRunAt: new Date(2026, 11, 14, 8, 0).getTime() / 1000,
        lastStatus: "skipped_budget",
      }),
      task({ id: "t2", kind: "report", enabled: false, lastStatus: "" }),
    ]);
    await renderPage();

    const probe = kindRow("p1", "probe");
    expect(probe.getByText("预算跳过")).toBeInTheDocument();
    expect(probe.getByText(/上次：12-14 08:00/)).toBeInTheDocument();
    expect(probe.getByText("预估 ¥0.123/次 × 4 次/月")).toBeInTheDocument();

    const report = kindRow("p1", "report");
    expect(report.getByText("未运行过")).toBeInTheDocument();
    expect(report.getByText(/从未运行/)).toBeInTheDocument();
    // A disabled task shows no estimate.
    expect(report.queryByText(/预估/)).toBeNull();

    expect(
      kindRow("p1", "audit").getByRole("button", { name: /^创建任务：/ }),
    ).toBeInTheDocument();
    // A project without a name is shown by the start of its id.
    expect(projectBlock("p2-0123456789").getByText("p2-01234")).toBeVisible();
    expect(
      projectBlock("p2-0123456789").getAllByRole("button", {
        name: /^创建任务：/,
      }),
    ).toHaveLength(3);
  });

  it("creates a missing task weekly and enabled", async () => {
    const fake = fakeAutomation();
    await renderPage();
    await userEvent.click(
      kindRow("p1", "audit").getByRole("button", { name: /^创建任务：/ }),
    );
    expect(await screen.findByText("已创建官网体检任务")).toBeInTheDocument();
    expect(fake.backend.callsOf("set_automation_task")).toEqual([
      {
        projectId: "p1",
        kind: "audit",
        cron: "0 0 8 * * 1",
        enabled: true,
        url: null,
      },
    ]);
    await waitFor(() =>
      expect(
        kindRow("p1", "audit").queryByRole("button", { name: /^创建任务：/ }),
      ).toBeNull(),
    );
  });

  it.each([
    {
      name: "a preset of a probe task",
      start: task({}),
      act: async () =>
        userEvent.selectOptions(
          kindRow("p1", "probe").getByLabelText(/^执行计划：.* · 探测链$/),
          "每天 08:00",
        ),
      sent: {
        kind: "probe",
        cron: "0 0 8 * * *",
        enabled: true,
        url: null,
      },
    },
    {
      name: "switching an audit task off keeps its address",
      start: task({ kind: "audit", url: "https://brand.example/" }),
      act: async () =>
        userEvent.click(kindRow("p1", "audit").getByLabelText(/^启用：/)),
      sent: {
        kind: "audit",
        cron: "0 0 8 * * 1",
        enabled: false,
        url: "https://brand.example/",
      },
    },
    {
      name: "clearing an audit task's address sends an empty text",
      start: task({ kind: "audit", url: "https://brand.example/" }),
      act: async () => {
        const field = kindRow("p1", "audit").getByLabelText(/^体检 URL：/);
        await userEvent.clear(field);
        await userEvent.tab();
      },
      sent: {
        kind: "audit",
        cron: "0 0 8 * * 1",
        enabled: true,
        url: "",
      },
    },
    {
      name: "a new audit address is trimmed",
      start: task({ kind: "audit" }),
      act: async () => {
        await userEvent.type(
          kindRow("p1", "audit").getByLabelText(/^体检 URL：/),
          "  https://other.example/ ",
        );
        await userEvent.tab();
      },
      sent: {
        kind: "audit",
        cron: "0 0 8 * * 1",
        enabled: true,
        url: "https://other.example/",
      },
    },
    {
      name: "a changed custom cron is saved when the field is left",
      start: task({ cron: "0 30 7 * * 2" }),
      act: async () => {
        const field = kindRow("p1", "probe").getByLabelText(
          /^自定义 cron：.* · 探测链$/,
        );
        await userEvent.clear(field);
        await userEvent.type(field, "0 0 6 * * 3");
        await userEvent.tab();
      },
      sent: {
        kind: "probe",
        cron: "0 0 6 * * 3",
        enabled: true,
        url: null,
      },
    },
  ])("$name", async ({ start, act, sent }) => {
    const fake = fakeAutomation([start]);
    await renderPage();
    await act();
    await waitFor(() =>
      expect(fake.backend.callsOf("set_automation_task")).toEqual([
        { projectId: "p1", ...sent },
      ]),
    );
    // The list is read again after the change.
    await waitFor(() =>
      expect(fake.backend.callsOf("list_automation").length).toBe(2),
    );
  });

  it("sends nothing when a field is left unchanged", async () => {
    const fake = fakeAutomation([
      task({ kind: "audit", cron: "0 15 6 * * 2", url: "https://a.example" }),
    ]);
    await renderPage();
    const row = kindRow("p1", "audit");
    expect(row.getByLabelText(/^执行计划：.* · 官网体检$/)).toHaveValue(
      "custom",
    );
    expect(row.getByLabelText(/^自定义 cron：.* · 官网体检$/)).toHaveValue(
      "0 15 6 * * 2",
    );
    await userEvent.click(row.getByLabelText(/^自定义 cron：.* · 官网体检$/));
    await userEvent.click(row.getByLabelText(/^体检 URL：/));
    await userEvent.tab();
    expect(fake.backend.callsOf("set_automation_task")).toEqual([]);
  });

  it.each([
    { name: "before the field is left", rereadFirst: true },
    { name: "after the field is left", rereadFirst: false },
  ])(
    "clears a just-saved address when the list comes back $name",
    async ({ rereadFirst }) => {
      const fake = fakeAutomation([task({ kind: "audit" })]);
      const reread = deferred<unknown>();
      let reads = 0;
      fake.backend.handle("list_automation", () =>
        ++reads === 1
          ? { tasks: fake.tasks.map((t) => ({ ...t })) }
          : reread.promise.then(() => ({
              tasks: fake.tasks.map((t) => ({ ...t })),
            })),
      );
      await renderPage();
      const field = kindRow("p1", "audit").getByLabelText(/^体检 URL：/);
      await userEvent.type(field, "https://a.example/");
      await userEvent.tab();
      await waitFor(() =>
        expect(fake.backend.callsOf("set_automation_task")).toHaveLength(1),
      );
      // The saved address stays in the field while the list is read again.
      expect(field).toHaveValue("https://a.example/");
      await userEvent.clear(field);
      if (rereadFirst) await act(async () => reread.resolve(null));
      expect(field).toHaveValue("");
      await userEvent.tab();
      if (!rereadFirst) await act(async () => reread.resolve(null));
      await waitFor(() =>
        expect(
          fake.backend.callsOf("set_automation_task").map((c) => c.url),
        ).toEqual(["https://a.example/", ""]),
      );
      await waitFor(() => expect(fake.tasks[0].url).toBe(""));
      expect(field).toHaveValue("");
    },
  );

  it("keeps a cleared address when a list read before the clearing comes back while it is saved", async () => {
    const fake = fakeAutomation([task({ kind: "audit" })]);
    // Each read answers what was stored when it was asked, once released.
    const held: { release: () => void }[] = [];
    let reads = 0;
    fake.backend.handle("list_automation", () => {
      const answer = { tasks: fake.tasks.map((t) => ({ ...t })) };
      if (++reads === 1) return answer;
      const gate = deferred<unknown>();
      held.push({ release: () => gate.resolve(null) });
      return gate.promise.then(() => answer);
    });
    const saving = deferred<unknown>();
    let saves = 0;
    fake.backend.handle("set_automation_task", (a) =>
      ++saves === 1
        ? fake.upsert(a)
        : saving.promise.then(() => fake.upsert(a)),
    );
    await renderPage();
    const field = kindRow("p1", "audit").getByLabelText(/^体检 URL：/);
    await userEvent.type(field, "https://a.example/");
    await userEvent.tab();
    await waitFor(() => expect(held).toHaveLength(1));
    // Cleared before the list read after the first save has come back.
    await userEvent.clear(field);
    await userEvent.tab();
    await waitFor(() => expect(saves).toBe(2));

    // That read answers while the clearing is being saved: its address is
    // not shown again.
    await act(async () => held[0].release());
    expect(field).toHaveValue("");
    await act(async () => saving.resolve(null));
    await waitFor(() => expect(held).toHaveLength(2));
    expect(fake.tasks[0].url).toBe("");
    expect(field).toHaveValue("");
    await act(async () => held[1].release());
    expect(field).toHaveValue("");

    // A value stored later (elsewhere) still reaches the field once read.
    fake.tasks[0].url = "https://b.example/";
    await userEvent.clear(screen.getByLabelText("月度预算（元）"));
    await userEvent.type(screen.getByLabelText("月度预算（元）"), "30");
    await userEvent.click(screen.getByRole("button", { name: "保存预算" }));
    await waitFor(() => expect(held).toHaveLength(3));
    await act(async () => held[2].release());
    await waitFor(() => expect(field).toHaveValue("https://b.example/"));
  });

  it("shows the stored cron again when the custom field is left empty", async () => {
    const fake = fakeAutomation([task({ cron: "0 30 7 * * 2" })]);
    await renderPage();
    const field = kindRow("p1", "probe").getByLabelText(
      /^自定义 cron：.* · 探测链$/,
    );
    await userEvent.clear(field);
    await userEvent.tab();
    expect(field).toHaveValue("0 30 7 * * 2");
    expect(fake.backend.callsOf("set_automation_task")).toEqual([]);
  });

  it("shows a refused cron and keeps the typed text", async () => {
    const fake = fakeAutomation([task({ cron: "0 30 7 * * 2" })]);
    await renderPage();
    const field = kindRow("p1", "probe").getByLabelText(
      /^自定义 cron：.* · 探测链$/,
    );
    await userEvent.clear(field);
    await userEvent.type(field, "0 0 8 *");
    await userEvent.tab();
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "cron 必须为 6 段",
    );
    expect(field).toHaveValue("0 0 8 *");
    expect(fake.tasks[0].cron).toBe("0 30 7 * * 2");
  });

  it.each([
    {
      status: "success",
      summary: "探测完成：18 次调用",
      shown: "探测完成：18 次调用",
      label: "成功",
    },
    {
      status: "skipped_budget",
      summary: "本月预算已用完",
      shown: "任务结束（预算跳过）：本月预算已用完",
      label: "预算跳过",
    },
  ])(
    "runs a task now and reports a $status run",
    async ({ status, summary, shown, label }) => {
      const fake = fakeAutomation([task({})]);
      const answer = deferred<AnswerOf<"run_automation_now">>();
      fake.backend.handle("run_automation_now", () => answer.promise);
      await renderPage();
      const row = kindRow("p1", "probe");
      await userEvent.click(row.getByRole("button", { name: /^运行：/ }));
      expect(row.getByRole("button", { name: /^运行中…：/ })).toHaveAttribute(
        "aria-disabled",
        "true",
      );
      fake.tasks[0].lastStatus = status;
      await act(async () =>
        answer.resolve({
          taskId: "t1",
          status,
          summary,
          detail: {},
          cost: 0,
        }),
      );
      // Shown on the page, and the description 运行 is focused with.
      await waitFor(() =>
        expect(screen.getAllByText(shown).length).toBeGreaterThan(0),
      );
      expect(fake.backend.callsOf("run_automation_now")).toEqual([
        { taskId: "t1" },
      ]);
      // The row shows the run's status once the list is read again.
      await waitFor(() =>
        expect(row.getByTestId("task-status")).toHaveTextContent(label),
      );
    },
  );

  // A control busy with its own work keeps the focus and ignores a second
  // press: a disabled one would hand the focus (and that press) to the next.
  const space = () => userEvent.keyboard("[Space]");
  it.each<{
    name: string;
    command:
      "set_automation_task" | "run_automation_now" | "nl_create_automation";
    control: () => HTMLElement;
    press?: (el: HTMLElement) => Promise<void>;
    before?: () => Promise<void>;
  }>([
    {
      name: "启用",
      command: "set_automation_task",
      control: () => kindRow("p1", "probe").getByRole("checkbox"),
    },
    {
      name: "运行",
      command: "run_automation_now",
      control: () =>
        kindRow("p1", "probe").getByRole("button", { name: /^运行(中…)?：/ }),
    },
    {
      name: "执行计划",
      command: "set_automation_task",
      control: () => kindRow("p1", "probe").getByLabelText(/执行计划/),
      // A choice by keyboard or mouse, then another while it saves.
      press: (el: HTMLElement) =>
        userEvent.selectOptions(
          el,
          (el as HTMLSelectElement).value === "0 0 8 * * *"
            ? "0 0 8 1 * *"
            : "0 0 8 * * *",
        ),
    },
    {
      name: "创建",
      command: "nl_create_automation",
      control: () => screen.getByRole("button", { name: "创建" }),
      before: () =>
        userEvent.type(screen.getByLabelText("一句话建任务"), "每周一探测"),
    },
  ])(
    "keeps the focus on $name while it works and runs it once for two presses",
    async ({ command, control, press = space, before }) => {
      const fake = fakeAutomation([task({})]);
      const answer = deferred<null>();
      fake.backend.handle(command, async () => {
        await answer.promise;
        return command === "run_automation_now"
          ? {
              taskId: "t1",
              status: "success",
              summary: "",
              detail: {},
              cost: 0,
            }
          : command === "nl_create_automation"
            ? {
                id: "n1",
                kind: "probe",
                cron: "0 0 8 * * 1",
                runsPerMonth: 4,
                label: "探测",
              }
            : { id: "t1", runsPerMonth: 4 };
      });
      await renderPage();
      await before?.();
      const first = control();
      first.focus();
      await press(first);
      // 运行 is drawn anew as the user's run starts, the focus with it (a
      // screen reader speaks the new button's name, not a changed label).
      const current = () => (first.isConnected ? first : control());
      await waitFor(() =>
        expect(current()).toHaveAttribute("aria-busy", "true"),
      );
      const el = current();
      expect(el).toHaveAttribute("aria-disabled", "true");
      expect(el).not.toBeDisabled();
      expect(document.activeElement).toBe(el);
      await press(el);
      await userEvent.keyboard("{Enter}");
      await userEvent.click(el);
      expect(document.activeElement).toBe(el);
      expect(fake.backend.callsOf(command)).toHaveLength(1);
      await act(async () => answer.resolve(null));
    },
  );

  it("shows a task's history, newest first, with costs above 0", async () => {
    const fake = fakeAutomation([task({})]);
    fake.backend.handle("list_automation_runs", () => [
      {
        id: "r2",
        status: "success",
        summary: "探测完成",
        detail: {},
        cost: 0.0456,
        finishedAt: 2,
        startedAt: new Date(2026, 11, 15, 8, 0).getTime() / 1000,
      },
      {
        id: "r1",
        status: "skipped_empty",
        summary: "问题池为空",
        detail: {},
        cost: 0,
        finishedAt: 1,
        startedAt: new Date(2026, 11, 8, 8, 0).getTime() / 1000,
      },
    ]);
    await renderPage();
    await userEvent.click(
      kindRow("p1", "probe").getByRole("button", { name: /^执行记录：/ }),
    );
    const list = await screen.findByRole("list", { name: /^执行记录：/ });
    const rows = within(list).getAllByRole("listitem");
    expect(rows[0]).toHaveTextContent("成功探测完成¥0.0462026-12-15 08:00");
    expect(rows[1]).toHaveTextContent("无数据问题池为空2026-12-08 08:00");
    expect(fake.backend.callsOf("list_automation_runs")).toEqual([
      { taskId: "t1", limit: 20 },
    ]);
  });

  it("says so when a task has not run yet", async () => {
    fakeAutomation([task({})]);
    await renderPage();
    await userEvent.click(
      kindRow("p1", "probe").getByRole("button", { name: /^执行记录：/ }),
    );
    expect(await screen.findByText("还没有执行记录")).toBeInTheDocument();
  });

  it("shows why the tasks could not be read", async () => {
    const fake = fakeAutomation();
    fake.backend.handle("list_automation", () => {
      throw "database is locked";
    });
    render(<AutomationPage />);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "database is locked",
    );
  });
});

describe("creating tasks quickly", () => {
  it("creates a task from one sentence for the first project", async () => {
    const fake = fakeAutomation();
    fake.backend.handle("nl_create_automation", () => ({
      id: "n1",
      kind: "audit",
      cron: "0 0 8 * * 1",
      runsPerMonth: 4,
      label: "官网体检",
    }));
    useProjectsStore.setState({ activeId: "p2-0123456789" });
    await renderPage();
    const field = screen.getByLabelText("一句话建任务");
    await userEvent.type(field, "  每周一体检官网 {Enter}");
    expect(
      await screen.findByText("已创建「品牌甲 · 官网体检」任务（0 0 8 * * 1）"),
    ).toBeInTheDocument();
    expect(fake.backend.callsOf("nl_create_automation")).toEqual([
      { projectId: "p1", text: "每周一体检官网" },
    ]);
    expect(field).toHaveValue("");
  });

  it("keeps the sentence when it cannot be understood", async () => {
    const fake = fakeAutomation();
    fake.backend.handle("nl_create_automation", () => {
      throw "无法从这句话识别任务类型或时间——换个说法（如「每周一体检官网」），或手动配置";
    });
    await renderPage();
    const field = screen.getByLabelText("一句话建任务");
    await userEvent.type(field, "随便看看");
    await userEvent.click(screen.getByRole("button", { name: "创建" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "无法从这句话识别任务类型或时间",
    );
    expect(field).toHaveValue("随便看看");
  });

  it("applies a template to every project after saying what it replaces", async () => {
    const fake = fakeAutomation([
      task({ kind: "audit", cron: "0 0 8 * * *", url: "https://a.example" }),
    ]);
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: "每周官网体检" }));
    const dialog = screen.getByRole("dialog", { name: "批量创建任务" });
    expect(dialog).toHaveTextContent(
      "为全部 2 个项目创建「每周官网体检」任务？每个项目已有的「官网体检」任务都会被替换",
    );
    await userEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    expect(
      await screen.findByText("已为 2 个项目创建「每周官网体检」"),
    ).toBeInTheDocument();
    expect(fake.backend.callsOf("set_automation_task")).toEqual([
      {
        projectId: "p1",
        kind: "audit",
        cron: "0 0 9 * * 1",
        enabled: true,
        url: null,
      },
      {
        projectId: "p2-0123456789",
        kind: "audit",
        cron: "0 0 9 * * 1",
        enabled: true,
        url: null,
      },
    ]);
    // The address the first project had is kept by the back end.
    expect(fake.tasks[0].url).toBe("https://a.example");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says how far a template got when a project fails", async () => {
    const fake = fakeAutomation();
    let calls = 0;
    fake.backend.handle("set_automation_task", () => {
      if (++calls === 2) throw "database is locked";
      return { id: "x", runsPerMonth: 4 };
    });
    await renderPage();
    await userEvent.click(screen.getByRole("button", { name: "每周一探测链" }));
    const dialog = screen.getByRole("dialog", { name: "批量创建任务" });
    await userEvent.click(within(dialog).getByRole("button", { name: "创建" }));
    expect(await findMessage(dialog, "error")).toHaveTextContent(
      "database is locked（已为 1 个项目创建）",
    );
  });
});

describe("budget", () => {
  it.each([
    { typed: "-1", sent: null },
    { typed: "abc", sent: null },
    { typed: "0", sent: 0 },
    { typed: "35.5", sent: 35.5 },
  ])("a budget typed as $typed sends $sent", async ({ typed, sent }) => {
    const fake = fakeAutomation();
    await renderPage();
    const field = await screen.findByLabelText("月度预算（元）");
    await userEvent.clear(field);
    await userEvent.type(field, typed);
    await userEvent.click(screen.getByRole("button", { name: "保存预算" }));
    if (sent === null) {
      expect(await screen.findByRole("alert")).toHaveTextContent(
        "预算需为非负数字",
      );
      // The refusal is the field's own.
      expect(field).toHaveAttribute("aria-invalid", "true");
      expect(field).toHaveAccessibleDescription("预算需为非负数字");
      expect(fake.backend.callsOf("set_automation_budget")).toEqual([]);
    } else {
      expect(field).not.toHaveAttribute("aria-invalid");
      expect(await screen.findByText("预算已保存")).toBeInTheDocument();
      expect(fake.backend.callsOf("set_automation_budget")).toEqual([
        { yuan: sent },
      ]);
      await waitFor(() =>
        expect(screen.getByText(`/ ¥${sent.toFixed(2)}`)).toBeInTheDocument(),
      );
    }
  });

  it.each([
    { spent: 1, budget: 20, tone: "normal" },
    { spent: 16.5, budget: 20, tone: "warning" },
    { spent: 20.1, budget: 20, tone: "error" },
  ])(
    "spending $spent of $budget shows a $tone bar",
    async ({ spent, budget, tone }) => {
      const fake = fakeAutomation();
      fake.budget = { spent, budget };
      await renderPage();
      expect(await screen.findByTestId("budget-spent")).toHaveTextContent(
        `¥${spent.toFixed(3)}`,
      );
      expect(
        screen.getByRole("progressbar", { name: "本月预算使用" }),
      ).toHaveAttribute("data-tone", tone);
    },
  );
});

describe("notices and start at login", () => {
  it("shows an automation notice in the banner", async () => {
    const fake = fakeAutomation();
    await renderPage();
    act(() =>
      fake.backend.emit("automation-notice", {
        level: "warn",
        message: "【品牌甲】发现 2 条负面表述",
      }),
    );
    expect(
      await screen.findByText("【品牌甲】发现 2 条负面表述"),
    ).toBeInTheDocument();
  });

  it("shows a run started elsewhere on its task row while it runs", async () => {
    const fake = fakeAutomation([
      task({ id: "t1" }),
      task({ id: "t2", kind: "report" }),
    ]);
    await renderPage();
    const row = within(await screen.findByTestId("task-t1"));
    const other = within(screen.getByTestId("task-t2"));
    act(() =>
      fake.backend.emit("automation-run", { taskId: "t1", status: "running" }),
    );
    expect(
      await row.findByRole("button", { name: /^运行中…：/ }),
    ).toHaveAttribute("aria-disabled", "true");
    expect(other.getByRole("button", { name: /^运行：/ })).toBeEnabled();

    // Its end reads the task again: the row shows the stored status.
    fake.tasks[0].lastStatus = "success";
    fake.tasks[0].lastRunAt = 1_765_000_000;
    act(() =>
      fake.backend.emit("automation-run", { taskId: "t1", status: "success" }),
    );
    expect(await row.findByRole("button", { name: /^运行：/ })).toBeEnabled();
    await waitFor(() =>
      expect(row.getByTestId("task-status")).toHaveTextContent("成功"),
    );
  });

  it("shows a run that was going on before the page came", async () => {
    const fake = fakeAutomation([task({ id: "t1", running: true })]);
    await renderPage();
    const row = within(await screen.findByTestId("task-t1"));
    expect(
      await row.findByRole("button", { name: /^运行中…：/ }),
    ).toHaveAttribute("aria-disabled", "true");
    fake.tasks[0].running = false;
    fake.tasks[0].lastStatus = "success";
    act(() =>
      fake.backend.emit("automation-run", { taskId: "t1", status: "success" }),
    );
    expect(await row.findByRole("button", { name: /^运行：/ })).toBeEnabled();
  });

  it("switches start at login and goes back when that fails", async () => {
    const fake = fakeAutomation();
    fake.backend.handle("plugin:autostart|enable", () => {
      throw "无法写入自启动项";
    });
    await renderPage();
    const box = screen.getByLabelText("开机自启");
    await waitFor(() => expect(box).toBeEnabled());
    await userEvent.click(box);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "无法写入自启动项",
    );
    expect(box).not.toBeChecked();
  });
});

describe("calendar", () => {
  afterEach(() => vi.useRealTimers());

  it("draws this month's fires and counts only those", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 16, 10, 0));
    const at = (m: number, d: number, h = 8) =>
      new Date(2026, m, d, h).getTime() / 1000;
    const fake = fakeAutomation([task({})]);
    fake.backend.handle("get_automation_calendar", () => ({
      days: 31,
      items: [
        {
          id: "t1",
          projectId: "p1",
          kind: "probe",
          cron: "0 0 8 * * 1",
          fires: [at(11, 21), at(11, 28), at(12, 4), at(12, 11)],
        },
        {
          id: "t2",
          projectId: "p2-0123456789",
          kind: "audit",
          cron: "0 0 9 * * 1",
          fires: [at(11, 21, 9), at(12, 4, 9)],
        },
      ],
    }));
    await renderPage();
    await userEvent.click(screen.getByRole("tab", { name: "日历" }));
    expect(await screen.findByTestId("month-total")).toHaveTextContent(
      "本月共 3 次定时触发",
    );
    expect(fake.backend.callsOf("get_automation_calendar")).toEqual([
      { days: 31 },
    ]);
    expect(screen.getByText("2026 年 12 月")).toBeInTheDocument();
    const day = (n: number) =>
      document.querySelector(`[data-day="${n}"]`) as HTMLElement;
    expect(day(21)).toHaveTextContent("212 次");
    expect(day(21)).toHaveAttribute(
      "title",
      "08:00 品牌甲 · 探测链\n09:00 p2-01234 · 官网体检",
    );
    expect(day(28)).toHaveTextContent("281 次");
    expect(day(4)).toHaveTextContent(/^4$/);
    // The grid starts on Sunday: 1 December 2026 is a Tuesday.
    const firstRow = screen.getAllByRole("row")[1];
    expect(within(firstRow).getAllByRole("cell")[2]).toHaveTextContent("1");
  });

  it("reads the calendar again when the tasks change", async () => {
    const fake = fakeAutomation([task({})]);
    await renderPage();
    await userEvent.click(screen.getByRole("tab", { name: "日历" }));
    await screen.findByTestId("month-total");
    await userEvent.click(screen.getByRole("button", { name: "每月诊断报告" }));
    await userEvent.click(
      within(screen.getByRole("dialog")).getByRole("button", { name: "创建" }),
    );
    await waitFor(() =>
      expect(fake.backend.callsOf("get_automation_calendar")).toHaveLength(2),
    );
  });
});
