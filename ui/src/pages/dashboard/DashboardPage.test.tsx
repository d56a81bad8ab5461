import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { ProviderConfig, Question } from "../../api";
import { ProbeProgressDialog } from "../../components/ProbeProgressDialog";
import { enqueueAnalysis } from "../../stores/analysisQueue";
import { useProbeStore } from "../../stores/probe";
import { useProjectsStore } from "../../stores/projects";
import { success } from "../../lib/messages";
import { useToastStore } from "../../stores/toast";
import { deferred, mockBackend, type AnswerOf } from "../../test/backend";
import { EMPTY_METRICS, EMPTY_ROUND } from "../../test/metrics";
import { DashboardPage } from "./DashboardPage";

const question = (id: string, enabled = true): Question => ({
  id,
  question: `问题${id}`,
  questionType: "category",
  enabled,
  group: "general",
});

const config = (
  provider: string,
  hasKey = true,
  model = "",
): ProviderConfig => ({
  provider,
  maskedKey: hasKey ? "sk-1...abcd" : "",
  hasKey,
  model,
  baseUrl: "",
});

const CATALOG = ["ark", "qwen", "kimi", "zhipu", "deepseek", "yuanbao"].map(
  (id) => ({
    id,
    name: id,
    tier: "T2",
    webVariant: "",
    calibrated: false,
    mentionAgreementPct: null,
    calibreNote: "",
    defaultModel: `${id}-default`,
  }),
);

function backendWith({
  questions = [question("1"), question("2"), question("3", false)],
  configs = [
    config("qwen", true, "qwen-max"),
    config("ark"),
    config("kimi", false),
  ],
}: { questions?: Question[]; configs?: ProviderConfig[] } = {}) {
  const backend = mockBackend();
  backend.handle("list_questions", () => questions);
  backend.handle("get_provider_configs", () => configs);
  backend.handle("get_platform_catalog", () => CATALOG);
  backend.handle("estimate_probe_cost", (a) => ({
    lines: (a.platformIds as string[]).map((id) => ({
      platformId: id,
      calls: 6,
      estCost: id === "ark" ? 0.08429 : 0.014688,
      breakdown: "",
    })),
    total: 0,
  }));
  backend.handle("analyze_pending", () => 0);
  backend.handle("get_metrics", () => EMPTY_METRICS);
  backend.handle("get_diagnosis", () => null);
  backend.handle("cancel_probe_run", () => null);
  return backend;
}

function show() {
  return render(
    <>
      <DashboardPage />
      <ProbeProgressDialog />
    </>,
  );
}

const startButton = () =>
  screen.getByRole("button", { name: /立即探测|探测中…/ });

beforeEach(() => {
  useProbeStore.getState().finish();
  useProbeStore.setState({
    analyzing: false,
    analysisError: "",
    dataVersion: 0,
  });
  useToastStore.setState({ msg: null });
  useProjectsStore.setState({
    projects: [{ id: "p1", name: "P", brandName: "B" }],
    activeId: "p1",
    loaded: true,
  });
});

describe("starting a probe", () => {
  it.each([
    {
      name: "no enabled question",
      setup: { questions: [question("1", false)] },
      msg: "问题池为空或未启用任何问题（到「项目」页配置）",
      askedConfigs: 0,
    },
    {
      name: "no platform with a key",
      setup: { configs: [config("kimi", false)] },
      msg: "尚未配置平台 key（到「设置」页配置豆包/通义/Kimi/智谱/元宝/DeepSeek）",
      askedConfigs: 1,
    },
  ])(
    "stops at $name without the cost dialog",
    async ({ setup, msg, askedConfigs }) => {
      const backend = backendWith(setup);
      show();
      await userEvent.click(startButton());
      expect(await screen.findByRole("alert")).toHaveTextContent(msg);
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(backend.callsOf("get_provider_configs")).toHaveLength(
        askedConfigs,
      );
      expect(backend.callsOf("estimate_probe_cost")).toEqual([]);
    },
  );

  it("shows the cost of the keyed platforms in catalog order and totals the ticked ones", async () => {
    const backend = backendWith();
    show();
    await userEvent.click(startButton());
    const dialog = await screen.findByRole("dialog", { name: "确认探测费用" });
    expect(backend.callsOf("estimate_probe_cost")).toEqual([
      { platformIds: ["ark", "qwen"], questionCount: 2, sampleCount: 3 },
    ]);
    expect(dialog).toHaveTextContent(
      "2 题 × 3 次采样 = 每平台 6 次调用。勾选本次要探测的平台（默认全选，各平台并行执行）。",
    );
    const rows = [...dialog.querySelectorAll("[data-platform]")].map(
      (r) => r.textContent,
    );
    expect(rows).toEqual(["豆包ark-default¥0.084", "通义qwen-max¥0.015"]);
    expect(within(dialog).getByTestId("cost-total")).toHaveTextContent(
      "¥0.099",
    );
    expect(dialog).toHaveTextContent("约 1–1 分钟");

    const start = within(dialog).getByRole("button", { name: "开始探测" });
    await userEvent.click(
      within(dialog).getByRole("checkbox", { name: /豆包/ }),
    );
    expect(within(dialog).getByTestId("cost-total")).toHaveTextContent(
      "¥0.015",
    );
    await userEvent.click(
      within(dialog).getByRole("checkbox", { name: /通义/ }),
    );
    expect(start).toBeDisabled();
  });

  it("runs the ticked platforms, reports each one, then analyses", async () => {
    const backend = backendWith();
    const run = deferred<AnswerOf<"start_probe_run">>();
    backend.handle("start_probe_run", () => run.promise);
    show();
    await userEvent.click(startButton());
    const dialog = await screen.findByRole("dialog", { name: "确认探测费用" });
    await userEvent.click(
      within(dialog).getByRole("checkbox", { name: /豆包/ }),
    );
    await userEvent.click(
      within(dialog).getByRole("button", { name: "开始探测" }),
    );

    const [sent] = backend.callsOf("start_probe_run");
    expect(sent).toMatchObject({
      projectId: "p1",
      platformIds: ["qwen"],
      questions: ["问题1", "问题2"],
      sampleCount: 3,
    });
    expect(sent.taskId).toBe(useProbeStore.getState().taskId);
    expect(startButton()).toHaveTextContent("探测中…");
    // Busy with its run: it keeps the focus and starts nothing more.
    expect(startButton()).toHaveAttribute("aria-disabled", "true");
    await userEvent.click(startButton());
    expect(screen.queryByRole("dialog", { name: "确认探测费用" })).toBeNull();
    await userEvent.click(
      screen.getByRole("button", { name: "后台运行，收起" }),
    );
    await userEvent.click(screen.getByRole("button", { name: "查看探测进度" }));
    expect(
      screen.getByRole("dialog", { name: "探测进行中" }),
    ).toBeInTheDocument();

    await act(async () =>
      run.resolve([
        {
          platform_id: "qwen",
          status: "paused_429",
          ok_calls: 4,
          failed_calls: 0,
          prompt_tokens: 1,
          completion_tokens: 1,
          est_cost: 0.014688,
          run_id: "r",
        },
      ]),
    );
    expect(screen.getByText(/^探测结束：/)).toHaveTextContent(
      "探测结束：通义（限流暂停 · 4 次 · ¥0.015）。限流平台可在进度弹窗点「重新探测」补跑",
    );
    await waitFor(() =>
      expect(backend.callsOf("analyze_pending")).toEqual([{ batchLimit: 500 }]),
    );
    expect(useProbeStore.getState().running).toBe(false);
    expect(startButton()).toHaveTextContent("立即探测");
  });

  it.each([
    { error: "已取消探测", msg: "已取消探测", tone: "success" },
    {
      error: "所选平台均未配置 API key——请先到「设置」配置后重试",
      msg: "所选平台均未配置 API key",
      tone: "error",
    },
  ])(
    "ends on '$error' with no progress dialog left",
    async ({ error, msg, tone }) => {
      const backend = backendWith();
      const run = deferred<AnswerOf<"start_probe_run">>();
      backend.handle("start_probe_run", () => run.promise);
      show();
      await userEvent.click(startButton());
      await userEvent.click(
        await screen.findByRole("button", { name: "开始探测" }),
      );
      if (tone === "success") {
        await userEvent.click(screen.getByRole("button", { name: "取消探测" }));
        expect(backend.callsOf("cancel_probe_run")).toEqual([
          { taskId: backend.callsOf("start_probe_run")[0].taskId },
        ]);
      }
      await act(async () => run.reject(error));
      const line = screen.getByText(new RegExp(msg)).closest("[data-tone]");
      expect(line).toHaveAttribute("data-tone", tone);
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(useProbeStore.getState()).toMatchObject({
        running: false,
        modalOpen: false,
      });
      expect(backend.callsOf("analyze_pending")).toEqual([]);
    },
  );

  it("tells the outcome in the toast when the dashboard was left meanwhile", async () => {
    const backend = backendWith();
    const run = deferred<AnswerOf<"start_probe_run">>();
    backend.handle("start_probe_run", () => run.promise);
    const { unmount } = show();
    await userEvent.click(startButton());
    await userEvent.click(
      await screen.findByRole("button", { name: "开始探测" }),
    );
    unmount();
    await act(async () => run.reject("已取消探测"));
    expect(useToastStore.getState().msg).toEqual(success("已取消探测"));
  });
});

describe("exports", () => {
  it.each([
    {
      button: "简版报告",
      calls: {
        export_report: [{ projectId: "p1", brief: true }],
        open_report_preview: [{ path: "/r.html" }],
      },
      msg: "简版报告已在预览窗打开——可直接打印 / 保存为 PDF；文件在 reports 目录：/r.html",
    },
    {
      button: "CSV",
      calls: {
        export_csv: [{ projectId: "p1" }],
        "plugin:opener|reveal_item_in_dir": [{ path: "/r.html" }],
      },
      msg: "CSV 已导出：/r.html",
    },
    // The file is written, but the folder cannot be shown: that is told,
    // not dropped.
    {
      button: "CSV",
      calls: {
        export_csv: [{ projectId: "p1" }],
        "plugin:opener|reveal_item_in_dir": [{ path: "/r.html" }],
      },
      revealError: "没有可用的文件管理器",
      msg: "没有可用的文件管理器",
      tone: "error",
    },
  ])(
    "$button tells $msg",
    async ({ button, calls, msg, revealError, tone = "success" }) => {
      const backend = backendWith();
      for (const cmd of ["export_report", "export_csv"] as const)
        backend.handle(cmd, () => "/r.html");
      backend.handle("open_report_preview", () => null);
      backend.handle("plugin:opener|reveal_item_in_dir", () => {
        if (revealError) throw revealError;
        return null;
      });
      show();
      await userEvent.click(screen.getByRole("button", { name: button }));
      const line = (await screen.findByText(msg)).closest("[data-tone]");
      expect(line).toHaveAttribute("data-tone", tone);
      for (const [cmd, sent] of Object.entries(calls))
        expect(
          backend.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
        ).toEqual(sent);
    },
  );
});

describe("while the latest round's answers are being judged", () => {
  const rates = {
    mentionRate: 0.5,
    avgRank: 2,
    sentiment: 0.2,
    firstRate: 0.25,
    top3Rate: 0.5,
    positiveRate: 0.4,
    samples: 6,
  };
  // The newest run has no judgement yet: its round is empty, the one before
  // it and the trend over all rounds are not.
  const JUDGING = {
    ...EMPTY_METRICS,
    previousScore: {
      overall: 61.5,
      samples: 6,
      byProvider: [{ provider: "qwen", score: 61.5, ...rates }],
    },
    firstProbeAt: 1_700_000_000,
    byDay: [
      { provider: "qwen", date: "2026-12-10", ...rates },
      { provider: "qwen", date: "2026-12-11", ...rates },
    ],
    // The round before, counted by the back end: the radar stands on it.
    previousSentimentAspects: {
      judgements: 2,
      verdicts: { price: { positive: 1, unknown: 1 } },
    },
  };
  const RADAR_NOTE = "得分 = 正面占比 + 未知×50%；来自解析层维度级情绪";

  it.each([
    {
      name: "the previous round stands in",
      metrics: JUDGING,
      score: "61.5",
      note: "最新一轮回答解析中——暂显示上一轮已解析的数据，解析完成后自动刷新",
      radar: true,
    },
    {
      // The first round: nothing to stand in, and no claim that something does.
      name: "no round at hand still is no empty page",
      metrics: { ...JUDGING, previousScore: EMPTY_ROUND },
      score: "—",
      note: "数据解析中，完成后自动刷新",
      radar: false,
    },
  ])("$name", async ({ metrics, score, note, radar }) => {
    const backend = backendWith();
    backend.handle("get_metrics", () => metrics);
    show();
    const card = await screen.findByTestId("score-card");
    expect(within(card).getAllByText(score).length).toBeGreaterThan(0);
    expect(screen.getAllByText(note).length).toBeGreaterThan(0);
    expect(screen.queryByText(RADAR_NOTE) !== null).toBe(radar);
    for (const empty of [
      "等待首次探测",
      /还没有探测数据/,
      /等待探测——完成后这里会显示综合总分/,
    ])
      expect(screen.queryByText(empty)).toBeNull();
  });

  it("says nothing of judging on a project without judged answers", async () => {
    backendWith();
    show();
    const card = await screen.findByTestId("score-card");
    expect(within(card).getByText("—")).toBeInTheDocument();
    expect(screen.getAllByText("等待首次探测")).toHaveLength(5);
    expect(screen.queryByText(/最新一轮回答解析中/)).toBeNull();
  });
});

describe("the analysis after a probe", () => {
  it("counts the judged answers over every batch", async () => {
    const backend = backendWith();
    // Two batches: a full one, then the rest; each tells how far it is.
    const batches = [deferred<number>(), deferred<number>()];
    let call = 0;
    backend.handle("analyze_pending", () => batches[call++].promise);
    show();
    await screen.findByTestId("score-card");
    const queue = enqueueAnalysis();
    // In the header, and in the parts that wait for the figures.
    await screen.findAllByText("数据解析中，完成后自动刷新");
    act(() => backend.emit("analysis-progress", { done: 0, total: 500 }));
    await screen.findByText("解析中 0/500");
    act(() => backend.emit("analysis-progress", { done: 12, total: 500 }));
    await screen.findByText("解析中 12/500");
    act(() => backend.emit("analysis-progress", { done: 500, total: 500 }));
    await act(async () => batches[0].resolve(500));
    act(() => backend.emit("analysis-progress", { done: 1, total: 42 }));
    await screen.findByText("解析中 501/542");
    await act(async () => batches[1].resolve(42));
    await queue;
    await waitFor(() => expect(screen.queryByText(/解析中/)).toBeNull());
    // A later analysis starts from nothing.
    expect(useProbeStore.getState().analysisProgress).toBeNull();
  });
});

describe("opened again", () => {
  const withSamples = (samples: number) => ({
    ...EMPTY_METRICS,
    score: { overall: 50, samples, byProvider: [] },
  });

  it("shows the figures it last read at once, until the answer read anew replaces them", async () => {
    const backend = backendWith();
    backend.handle("get_metrics", () => withSamples(7));
    const first = show();
    const card = await screen.findByTestId("score-card");
    await waitFor(() => expect(card).toHaveTextContent("样本 7"));
    first.unmount();

    // Read again, slowly: the page shows what it had meanwhile.
    const again = deferred<ReturnType<typeof withSamples>>();
    backend.handle("get_metrics", () => again.promise);
    const second = show();
    expect(screen.getByTestId("score-card")).toHaveTextContent("样本 7");
    act(() => again.resolve(withSamples(9)));
    await waitFor(() =>
      expect(screen.getByTestId("score-card")).toHaveTextContent("样本 9"),
    );
    second.unmount();

    // New data (an analysis finished) or another project: nothing is kept
    // for it, and the page waits for its own figures.
    const cases: [string, () => void][] = [
      ["new data", () => useProbeStore.setState({ dataVersion: 1 })],
      [
        "another project",
        () =>
          useProjectsStore.setState({
            projects: [
              { id: "p1", name: "P", brandName: "B" },
              { id: "p2", name: "Q", brandName: "B" },
            ],
            activeId: "p2",
          }),
      ],
    ];
    for (const [what, change] of cases) {
      const pending = deferred<ReturnType<typeof withSamples>>();
      backend.handle("get_metrics", () => pending.promise);
      change();
      const view = show();
      expect(screen.queryByTestId("score-card"), what).toBeNull();
      expect(screen.getByText("加载中…"), what).toBeInTheDocument();
      act(() => pending.resolve(withSamples(11)));
      await waitFor(() =>
        expect(screen.getByTestId("score-card")).toHaveTextContent("样本 11"),
      );
      view.unmount();
    }
  });
});
