import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { Question } from "../api";
import { announced } from "../lib/announcer";
import type { ProgressEntry } from "../lib/progress";
import { useProbeStore } from "../stores/probe";
import { useProjectsStore } from "../stores/projects";
import { failure, success } from "../lib/messages";
import { useToastStore } from "../stores/toast";
import { mockBackend } from "../test/backend";
import { ProbeProgressDialog } from "./ProbeProgressDialog";

const entry = (
  platform: string,
  over: Partial<ProgressEntry>,
): ProgressEntry => ({
  platform,
  status: "running",
  ok: 0,
  failed: 0,
  total: 6,
  qIndex: 0,
  qTotal: 2,
  sample: 0,
  samples: 3,
  question: "",
  error: "",
  ...over,
});

function show(state: {
  running: boolean;
  analyzing?: boolean;
  analysisError?: string;
  entries: ProgressEntry[];
}) {
  useProbeStore.setState({
    modalOpen: true,
    running: state.running,
    analyzing: state.analyzing ?? false,
    analysisError: state.analysisError ?? "",
    taskId: state.running ? "t" : "",
    platforms: Object.fromEntries(state.entries.map((e) => [e.platform, e])),
  });
  render(<ProbeProgressDialog />);
}

beforeEach(() => {
  useProbeStore.getState().finish();
  useToastStore.setState({ msg: null });
  useProjectsStore.setState({
    projects: [{ id: "p1", name: "P", brandName: "B" }],
    activeId: "p1",
    loaded: true,
  });
});

describe("ProbeProgressDialog", () => {
  it.each([
    {
      name: "a run that has not reported yet is in progress",
      state: { running: true, entries: [] },
      title: "探测进行中",
      buttons: ["取消探测", "后台运行，收起"],
    },
    {
      name: "a platform still working keeps the run in progress",
      state: {
        running: true,
        entries: [entry("ark", { status: "paused_429" }), entry("qwen", {})],
      },
      title: "探测进行中",
      buttons: ["取消探测", "后台运行，收起"],
    },
    {
      name: "a pause shows in the title once all are finished",
      state: {
        running: false,
        entries: [
          entry("ark", { status: "paused_429" }),
          entry("qwen", { status: "done" }),
        ],
      },
      title: "探测结束（有平台限流暂停）",
      buttons: ["重新探测", "关闭"],
    },
    {
      name: "all done",
      state: { running: false, entries: [entry("qwen", { status: "done" })] },
      title: "探测完成",
      buttons: ["关闭"],
    },
    {
      name: "not one call succeeded",
      state: {
        running: false,
        entries: [
          entry("qwen", { status: "done", failed: 6 }),
          entry("ark", { status: "done", failed: 6 }),
        ],
      },
      title: "探测结束（全部失败）",
      buttons: ["关闭"],
    },
    {
      name: "one platform's calls succeeded",
      state: {
        running: false,
        entries: [
          entry("qwen", { status: "done", failed: 6 }),
          entry("ark", { status: "done", ok: 1, failed: 5 }),
        ],
      },
      title: "探测完成",
      buttons: ["关闭"],
    },
  ])("$name", ({ state, title, buttons }) => {
    show(state);
    const dialog = screen.getByRole("dialog", { name: title });
    expect(
      within(dialog)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(buttons);
  });

  it.each([
    {
      analyzing: false,
      analysisError: "",
      text: "全部平台已处理，数据已入看板并刷新完成。",
    },
    {
      analyzing: true,
      analysisError: "",
      text: "全部平台已处理——新数据解析中，完成后看板指标与图表自动刷新（无需切换项目）。",
    },
    {
      analyzing: false,
      analysisError: "解析模型不可用",
      text: "解析模型不可用",
    },
    {
      analyzing: true,
      analysisError: "",
      failed: true,
      text: "没有一次调用成功，看板没有新数据。请检查 API Key、网络或平台状态后重试。",
    },
    {
      analyzing: false,
      analysisError: "解析模型不可用",
      failed: true,
      text: "没有一次调用成功，看板没有新数据。请检查 API Key、网络或平台状态后重试。",
    },
  ])(
    "a finished run tells how the analysis went (analyzing $analyzing, error $analysisError, all failed $failed)",
    ({ analyzing, analysisError, text, failed = false }) => {
      show({
        running: false,
        analyzing,
        analysisError,
        entries: [
          entry(
            "qwen",
            failed ? { status: "done", failed: 6 } : { status: "done" },
          ),
        ],
      });
      expect(screen.getByRole("dialog")).toHaveTextContent(text);
      if (analysisError || failed)
        expect(
          screen.queryByText("全部平台已处理，数据已入看板并刷新完成。"),
        ).toBeNull();
    },
  );

  it.each([
    [entry("ark", {}), ["0/6 次", "准备中…"]],
    [
      entry("qwen", {
        ok: 2,
        failed: 1,
        qIndex: 1,
        sample: 3,
        question: "家用咖啡机推荐",
      }),
      ["3/6 次", "第 1/2 题 · 第 3/3 次采样 ·「家用咖啡机推荐…」"],
    ],
    [
      entry("kimi", { status: "paused_429", ok: 4 }),
      ["⏸ 连续限流暂停（已完成 4 次）"],
    ],
    [entry("zhipu", { status: "done", ok: 6 }), ["✓ 完成（6 次调用）"]],
    [
      entry("deepseek", { status: "done", ok: 5, failed: 1 }),
      ["✓ 完成（5 次调用，失败 1）"],
    ],
    [
      entry("yuanbao", { status: "done", ok: 0, failed: 21 }),
      ["✗ 全部失败（失败 21）"],
    ],
  ])("row of %j", (e, texts) => {
    show({ running: true, entries: [e] });
    const row = document.querySelector(
      `[data-platform="${e.platform}"]`,
    ) as HTMLElement;
    for (const t of texts) expect(row).toHaveTextContent(t);
    if (e.ok === 0 && e.failed > 0) expect(row).not.toHaveTextContent("✓");
  });

  /** A platform of the run stops, with its counts. */
  const platformDone = (
    platform: string,
    okCalls: number,
    failedCalls: number,
  ) =>
    act(() =>
      useProbeStore.getState().applyProgress({
        event: "platform_done",
        platform,
        status: "completed",
        okCalls,
        failedCalls,
      }),
    );

  it("reads the run out at its start, as each platform stops and at its end, not at every call", () => {
    render(<ProbeProgressDialog />);
    const probe = () => useProbeStore.getState();
    act(() => probe().start("t", "default"));
    expect(announced()).toBe("探测进行中");
    act(() => {
      for (const platform of ["qwen", "ark"])
        probe().applyProgress({
          event: "platform_start",
          platform,
          questions: 2,
          samples: 3,
          totalCalls: 6,
        });
      probe().applyProgress({
        event: "call_done",
        platform: "ark",
        okCalls: 1,
        failedCalls: 1,
        totalCalls: 6,
        questionIndex: 1,
        questionTotal: 2,
        sample: 2,
        samples: 3,
        question: "家用咖啡机推荐",
      });
    });
    expect(announced()).toBe("探测进行中");
    const bar = screen.getByRole("progressbar", { name: "豆包 探测进度" });
    // 2 of 6 calls: read in steps of a tenth, with the platform.
    expect(bar).toHaveAttribute("aria-valuenow", "30");
    expect(bar).toHaveAttribute("aria-valuemax", "100");
    expect(bar).toHaveAttribute("aria-valuetext", "豆包 30%");

    platformDone("qwen", 0, 6);
    expect(announced()).toBe("通义：✗ 全部失败（失败 6）");
    platformDone("ark", 5, 1);
    expect(announced()).toBe(
      "豆包：✓ 完成（5 次调用，失败 1）；探测完成。全部平台已处理，数据已入看板并刷新完成。",
    );
  });

  it("reads a run in which every call failed out as a failure", () => {
    render(<ProbeProgressDialog />);
    const probe = () => useProbeStore.getState();
    act(() => {
      probe().start("t", "default");
      probe().applyProgress({
        event: "platform_start",
        platform: "qwen",
        questions: 7,
        samples: 3,
        totalCalls: 21,
      });
    });
    platformDone("qwen", 0, 21);
    expect(announced("assertive")).toBe(
      "通义：✗ 全部失败（失败 21）；探测结束（全部失败）。没有一次调用成功，看板没有新数据。请检查 API Key、网络或平台状态后重试。",
    );
    expect(
      screen.getByRole("dialog", { name: "探测结束（全部失败）" }),
    ).not.toHaveTextContent("✓");
    // orca speaks no live region: the end takes the focus to 关闭, named
    // with the outcome and described by its line.
    const close = screen.getByRole("button", {
      name: "关闭：探测结束（全部失败）",
    });
    expect(close).toHaveFocus();
    expect(close).toHaveAccessibleDescription(/没有一次调用成功/);
  });

  it("shows nothing when closed or when idle without entries", () => {
    useProbeStore.setState({ modalOpen: true, running: false, platforms: {} });
    const { container } = render(<ProbeProgressDialog />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe("re-probing a paused platform", () => {
  const questions: Question[] = [
    {
      id: "1",
      question: "启用的问题",
      questionType: "brand",
      enabled: true,
      group: "general",
    },
    {
      id: "2",
      question: "暂停的问题",
      questionType: "brand",
      enabled: false,
      group: "general",
    },
  ];

  it("runs the enabled questions on that platform alone, then analyses and closes", async () => {
    const backend = mockBackend();
    backend.handle("list_questions", () => questions);
    backend.handle("start_probe_run", () => []);
    backend.handle("analyze_pending", () => 0);
    show({
      running: false,
      entries: [entry("kimi", { status: "paused_429" })],
    });
    await userEvent.click(screen.getByRole("button", { name: "重新探测" }));

    await waitFor(() => expect(useProbeStore.getState().modalOpen).toBe(false));
    const [sent] = backend.callsOf("start_probe_run");
    expect(sent).toMatchObject({
      projectId: "p1",
      platformIds: ["kimi"],
      questions: ["启用的问题"],
      sampleCount: 3,
    });
    expect(sent.taskId).toMatch(/^[0-9a-f-]{36}$/);
    await waitFor(() =>
      expect(backend.callsOf("analyze_pending")).toHaveLength(1),
    );
  });

  it.each([
    {
      name: "a cancellation",
      pool: questions,
      error: "已取消探测",
      toast: success("已取消重新探测"),
      started: 1,
    },
    {
      name: "a failure",
      pool: questions,
      error: "网络不可达",
      toast: failure("重新探测失败：网络不可达"),
      started: 1,
    },
    {
      name: "an empty pool",
      pool: [],
      error: null,
      toast: failure("重新探测失败：问题池为空（到「项目」页配置）"),
      started: 0,
    },
  ])("ends on $name with a toast", async ({ pool, error, toast, started }) => {
    const backend = mockBackend();
    backend.handle("list_questions", () => pool);
    backend.handle("start_probe_run", () => {
      throw error;
    });
    show({
      running: false,
      entries: [entry("kimi", { status: "paused_429" })],
    });
    await userEvent.click(screen.getByRole("button", { name: "重新探测" }));
    await waitFor(() => expect(useToastStore.getState().msg).toEqual(toast));
    expect(backend.callsOf("start_probe_run")).toHaveLength(started);
    expect(useProbeStore.getState()).toMatchObject({
      running: false,
      modalOpen: false,
      taskId: "",
    });
  });
});

describe("ProbeProgressDialog and Escape", () => {
  it("collapses a running probe without cancelling it", async () => {
    const backend = mockBackend();
    show({ running: true, entries: [entry("deepseek", {})] });
    await userEvent.keyboard("{Escape}");
    expect(useProbeStore.getState().modalOpen).toBe(false);
    expect(useProbeStore.getState().running).toBe(true);
    expect(backend.callsOf("cancel_probe_run")).toEqual([]);
  });

  it("closes a finished run", async () => {
    mockBackend();
    show({ running: false, entries: [entry("deepseek", { status: "done" })] });
    await userEvent.keyboard("{Escape}");
    expect(useProbeStore.getState().modalOpen).toBe(false);
  });
});
