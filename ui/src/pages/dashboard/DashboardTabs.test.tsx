import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useProbeStore } from "../../stores/probe";
import { useProjectsStore } from "../../stores/projects";
import { mockBackend, type AnswerOf } from "../../test/backend";
import { DashboardPage } from "./DashboardPage";
import competitorStats from "../../../../tests/golden/commands/get_competitor_stats.json";
import competitorsWithoutSamples from "../../../../tests/golden/commands/get_competitor_stats.no_samples.json";
import competitorsNotConfigured from "../../../../tests/golden/commands/get_competitor_stats.not_configured.json";
import questionMatrix from "../../../../tests/golden/commands/get_question_matrix.json";
import detailWithOverride from "../../../../tests/golden/commands/get_question_detail.with_override.json";
import { announced } from "../../lib/announcer";
import { findMessage } from "../../test/messages";

const rates = (
  provider: string,
  mentionRate: number,
  samples: number,
  avgRank: number | null,
) => ({
  provider,
  mentionRate,
  avgRank,
  sentiment: 0.2,
  firstRate: mentionRate / 2,
  top3Rate: mentionRate,
  positiveRate: 0.5,
  samples,
});

const METRICS = {
  score: {
    overall: 58,
    samples: 9,
    byProvider: [
      { ...rates("deepseek", 2 / 3, 6, 1.5), score: 73.7 },
      { ...rates("qwen", 1 / 3, 3, null), score: 26.7 },
    ],
  },
  previousScore: {
    overall: 40,
    samples: 9,
    byProvider: [{ ...rates("deepseek", 0.5, 9, 2), score: 40 }],
  },
  firstProbeAt: 1_700_000_000,
  byDay: [
    { ...rates("deepseek", 0.5, 9, 2), date: "2026-12-08" },
    { ...rates("deepseek", 2 / 3, 6, 1.5), date: "2026-12-15" },
  ],
  latest: [rates("deepseek", 2 / 3, 6, 1.5), rates("qwen", 1 / 3, 3, null)],
  byType: [{ ...rates("deepseek", 2 / 3, 6, 1.5), questionType: "category" }],
  previousByType: [],
  sentimentDist: { positive: 4, neutral: 3, negative: 2, perProvider: [] },
  stability: [{ provider: "deepseek", questions: 3, agreed: 2, pct: 2 / 3 }],
  calibrations: [],
  sentimentAspects: [{ price: "positive", quality: "unknown" }],
  previousSentimentAspects: { judgements: 0, verdicts: {} },
  domains: [],
  calibre: [
    {
      id: "deepseek",
      name: "DeepSeek（深度求索）",
      tier: "T1",
      calibrated: true,
      mentionAgreementPct: 91,
      calibreNote: "",
      webVariant: "",
      defaultModel: "deepseek-chat",
    },
  ],
};

const detailRow = (id: string, p: Record<string, unknown> = {}) => ({
  snapshotId: id,
  provider: "deepseek",
  question: `问题${id}`,
  sample: 0,
  content: "推荐品牌甲，其次竞品乙",
  citations: ["https://www.brand.com/a", "https://notbrand.com/x"],
  mentioned: true,
  rank: 1,
  sentiment: "positive",
  details: { competitors: ["乙"] },
  manualOverride: null,
  createdAt: 1_700_000_000 + Number(id.replace(/\D/g, "") || 0),
  ...p,
});

function seeded() {
  const backend = mockBackend();
  backend.handle("get_metrics", () => METRICS);
  backend.handle("list_questions", () => []);
  backend.handle("get_diagnosis", () => null);
  backend.handle("get_project", () => ({
    id: "p1",
    name: "P",
    brandName: "品牌甲",
    aliases: [],
    competitors: ["乙"],
    website: "https://brand.com",
    description: "",
  }));
  return backend;
}

beforeEach(() => {
  useProbeStore.getState().finish();
  useProbeStore.setState({ analyzing: false, dataVersion: 0 });
  useProjectsStore.setState({
    projects: [{ id: "p1", name: "P", brandName: "品牌甲" }],
    activeId: "p1",
    loaded: true,
  });
});

describe("overview", () => {
  it("shows the overall score, weighted cards and the negative banner", async () => {
    seeded();
    render(<DashboardPage />);
    const card = await screen.findByTestId("score-card");
    expect(card).toHaveTextContent("58.0");
    expect(card).toHaveTextContent("样本 9");
    expect(card).toHaveTextContent("上轮总分 40.0");
    // (2/3·6 + 1/3·3) / 9 = 5/9 → 56 %
    expect(screen.getByTestId("metric-value-mentionRate")).toHaveTextContent(
      "56%",
    );
    // Only DeepSeek ranks the brand.
    expect(screen.getByTestId("metric-value-avgRank")).toHaveTextContent("1.5");
    expect(screen.getByText(/最新一轮检测到 2 条负面表述/)).toBeInTheDocument();
  });

  it("names every AI 解读 button with what it explains", async () => {
    seeded();
    render(<DashboardPage />);
    await screen.findByTestId("metric-mentionRate");
    const names = screen
      .getAllByRole("button", { name: /AI 解读/ })
      .map((b) => b.getAttribute("aria-label"));
    // One button per subject, each told apart from the others by its name.
    expect(names).toEqual([
      "AI 解读：品牌可见性总分",
      "AI 解读：提及率",
      "AI 解读：首提率",
      "AI 解读：Top3 占位",
      "AI 解读：平均名次",
      "AI 解读：正面率",
      "AI 解读：品牌情绪维度",
      "AI 解读：趋势",
    ]);
    for (const b of screen.getAllByRole("button", { name: /AI 解读/ })) {
      expect(b).toHaveTextContent(/^AI 解读$/);
    }
  });

  it("explains a card with the model's text, then answers from the cache", async () => {
    const backend = seeded();
    let calls = 0;
    backend.handle("analyze_metric_card", () => {
      calls += 1;
      return {
        text: "提及率稳中有升。",
        source: "llm",
        provider: "deepseek",
        generatedAt: 1,
        fingerprint: "f",
        cached: calls > 1,
      };
    });
    render(<DashboardPage />);
    const card = await screen.findByTestId("metric-mentionRate");
    await userEvent.click(
      within(card).getByRole("button", { name: /AI 解读/ }),
    );
    const dialog = await screen.findByRole("dialog", {
      name: "提及率 · AI 解读",
    });
    await within(dialog).findByText("提及率稳中有升。");
    expect(dialog).toHaveTextContent("AI 解读 · DeepSeek");
    const [sent] = backend.callsOf("analyze_metric_card");
    expect(sent).toMatchObject({
      metricKey: "mentionRate",
      metricLabel: "提及率",
      refresh: false,
    });
    expect(JSON.parse(sent.dataJson as string)).toMatchObject({
      valueText: "56%",
      samples: 9,
      questionType: "全部",
    });
    await userEvent.click(
      within(dialog).getByRole("button", { name: /重新解读/ }),
    );
    await within(dialog).findByText(/已缓存（数据未变）/);
    expect(backend.callsOf("analyze_metric_card")[1]).toMatchObject({
      refresh: true,
    });
  });
});

/**
 * Opens 看板 › 竞争 on a project without a portrait yet, with the answers
 * of the competitor figures and the question matrix given.
 */
async function showCompetition(
  stats: AnswerOf<"get_competitor_stats">,
  matrix: AnswerOf<"get_question_matrix">,
) {
  const backend = seeded();
  backend.handle("get_brand_insights", () => {
    throw "还没有探测数据——先到看板点「立即探测」";
  });
  backend.handle("get_competitor_stats", () => stats);
  backend.handle("get_question_matrix", () => matrix);
  render(<DashboardPage />);
  await userEvent.click(await screen.findByRole("tab", { name: "竞争" }));
}

describe("competition", () => {
  it("renders the matrix with the totals of the command", async () => {
    await showCompetition(competitorsNotConfigured, {
      providers: ["deepseek"],
      rows: [
        {
          questionId: "q1",
          question: "",
          cells: {
            deepseek: { samples: 3, mentioned: 2, rate: 2 / 3, avgRank: 1.5 },
          },
          total: { samples: 3, mentioned: 2, rate: 2 / 3 },
        },
      ],
    });
    const matrix = await screen.findByTestId("question-matrix");
    expect(matrix).toHaveTextContent("(问题已删除)");
    expect(matrix).toHaveTextContent("67% 中等");
    expect(await screen.findByText("还没有配置竞品")).toBeInTheDocument();
    // A missing-data notice is not an error line.
    expect(
      await screen.findByText("还没有探测数据——先到看板点「立即探测」"),
    ).toBeInTheDocument();
  });

  it("draws a year's matrix in part, as rows of its table, kept as they were behind another tab", async () => {
    // The rows are a virtual list, which watches their sizes: here each
    // watcher is kept, to be told of sizes when the test says.
    class Watcher implements ResizeObserver {
      readonly targets = new Set<Element>();
      constructor(readonly cb: ResizeObserverCallback) {
        watchers.push(this);
      }
      observe(el: Element) {
        this.targets.add(el);
      }
      unobserve(el: Element) {
        this.targets.delete(el);
      }
      disconnect() {
        this.targets.clear();
      }
    }
    const watchers: Watcher[] = [];
    vi.stubGlobal("ResizeObserver", Watcher);
    try {
      const providers = ["deepseek", "qwen"];
      const cell = { samples: 3, mentioned: 1, rate: 1 / 3, avgRank: 2 };
      await showCompetition(competitorsNotConfigured, {
        providers,
        rows: Array.from({ length: 300 }, (_, i) => ({
          questionId: `q${i}`,
          question: `问题 ${i}`,
          cells: { deepseek: cell, qwen: cell },
          total: { samples: 6, mentioned: 2, rate: 1 / 3 },
        })),
      });
      const matrix = await screen.findByTestId("question-matrix");
      await within(matrix).findByText("问题 0");
      // The list reads the part in view after its first frame.
      await act(
        () =>
          new Promise<void>((done) =>
            requestAnimationFrame(() => setTimeout(done, 0)),
          ),
      );
      const body = matrix.querySelector("tbody")!;
      const rows = [...body.children];
      // Table markup throughout: rows only, the spacers spanning every column.
      expect(rows.every((r) => r.tagName === "TR")).toBe(true);
      const spacers = rows.filter((r) => r.getAttribute("aria-hidden"));
      for (const s of spacers) {
        expect(s.children).toHaveLength(1);
        expect(s.children[0].getAttribute("colspan")).toBe(
          String(providers.length + 2),
        );
      }
      const drawn = rows.length - spacers.length;
      expect(drawn).toBeGreaterThan(0);
      expect(drawn).toBeLessThan(300);
      // The rows not drawn keep their place in the table's height.
      const spaced = spacers.reduce(
        (sum, s) =>
          sum + parseFloat(s.querySelector("td")?.style.height ?? "NaN"),
        0,
      );
      expect(spaced).toBe((300 - drawn) * 26);
      expect(within(matrix).queryByText("问题 299")).toBeNull();
      // Hidden with its tab, every box is told it has no size; shown
      // again, the matrix has the rows it had, not rows of no height.
      await userEvent.click(screen.getByRole("tab", { name: "总览" }));
      expect(matrix.closest("[hidden]")).not.toBeNull();
      act(() => {
        for (const w of watchers)
          w.cb(
            [...w.targets].map((target) => ({
              target,
              contentRect: target.getBoundingClientRect(),
              borderBoxSize: [],
              contentBoxSize: [],
              devicePixelContentBoxSize: [],
            })),
            w,
          );
      });
      await userEvent.click(screen.getByRole("tab", { name: "竞争" }));
      expect(body.children).toHaveLength(rows.length);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // The short forms the back end answers before the first judged answer of
  // the latest rounds: the tab says so and the page stays.
  it.each([
    {
      form: "competitors without judged answers",
      answer: competitorsWithoutSamples,
      text: "竞品对标将随下一轮探测生成数据",
    },
    {
      form: "no competitor list",
      answer: competitorsNotConfigured,
      text: "还没有配置竞品",
    },
  ])("reads the short form of $form", async ({ answer, text }) => {
    await showCompetition(answer, questionMatrix);
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByTestId("competitor-stats")).toBeNull();
    expect(await screen.findByTestId("question-matrix")).toBeInTheDocument();
  });

  it("shows the back end's recorded matrix and competitor figures", async () => {
    await showCompetition(competitorStats, questionMatrix);
    const matrix = await screen.findByTestId("question-matrix");
    // Each cell tells its mentions out of its samples; the total has no rank.
    expect(
      [...matrix.querySelectorAll("span[title]")].map((s) =>
        s.getAttribute("title"),
      ),
    ).toEqual([
      "0/1 次提及",
      "1/1 次提及，平均名次 1.0",
      "1/2 次提及",
      "1/1 次提及，平均名次 1.0",
      "1/1 次提及，平均名次 1.0",
      "2/2 次提及",
    ]);
    const stats = await screen.findByTestId("competitor-stats");
    expect(stats).toHaveTextContent("声量份额 SOV43%");
    expect(stats).toHaveTextContent("胜 3 / 负 0 / 被截流 1");
    expect(stats).toHaveTextContent("Rival100%");
    expect(stats).toHaveTextContent("哪款扫地机器人好用？（1 次）DeepSeek 1");
  });
});

describe("fact check", () => {
  // Three questions on two keyed platforms at ¥0.001 a call.
  function factBackend() {
    const backend = seeded();
    for (const c of [
      "get_brand_insights",
      "get_competitor_stats",
      "get_question_matrix",
    ] as const)
      backend.handle(c, () => {
        throw "未用到";
      });
    backend.handle("prepare_fact_check", () => ({
      questions: [
        "品牌甲哪一年成立？",
        "品牌甲的旗舰型号是什么？",
        "品牌甲在哪些城市提供服务？",
      ],
      estCost: 0.006,
      platforms: ["DeepSeek", "通义"],
    }));
    backend.handle("get_provider_configs", () => [
      {
        provider: "deepseek",
        hasKey: true,
        maskedKey: "sk-…",
        model: "",
        baseUrl: "",
      },
      {
        provider: "qwen",
        hasKey: true,
        maskedKey: "sk-…",
        model: "",
        baseUrl: "",
      },
      {
        provider: "kimi",
        hasKey: false,
        maskedKey: "",
        model: "",
        baseUrl: "",
      },
    ]);
    backend.handle("estimate_probe_cost", (a) => {
      const n = a.questionCount * a.sampleCount;
      return {
        lines: a.platformIds.map((platformId) => ({
          platformId,
          calls: n,
          estCost: n * 0.001,
          breakdown: "",
        })),
        total: a.platformIds.length * n * 0.001,
      };
    });
    backend.handle("run_fact_check", () => ({
      discrepancies: [],
      correctCount: 4,
      totalAnswers: 4,
      cost: 0.004,
    }));
    return backend;
  }

  async function openPlan() {
    render(<DashboardPage />);
    await userEvent.click(await screen.findByRole("tab", { name: "竞争" }));
    await userEvent.click(
      await screen.findByRole("button", { name: /生成事实题/ }),
    );
    return screen.findByTestId("fact-check-cost");
  }

  it("asks the questions as edited, and the cost follows the list", async () => {
    const backend = factBackend();
    const cost = await openPlan();
    expect(cost).toHaveTextContent(
      "3 道事实题（每题 1 次采样），预估费用 ¥0.006",
    );
    // The plan's own figure needs no second estimate.
    expect(backend.callsOf("estimate_probe_cost")).toEqual([]);

    const second = screen.getByRole("textbox", { name: "事实题 2" });
    await userEvent.clear(second);
    await userEvent.type(second, "品牌甲的旗舰型号售价多少？");
    await userEvent.click(screen.getByRole("button", { name: "删除事实题 3" }));
    await waitFor(() =>
      expect(cost).toHaveTextContent(
        "2 道事实题（每题 1 次采样），预估费用 ¥0.004",
      ),
    );
    expect(backend.callsOf("estimate_probe_cost").at(-1)).toEqual({
      platformIds: ["deepseek", "qwen"],
      questionCount: 2,
      sampleCount: 1,
    });

    await userEvent.click(screen.getByRole("button", { name: /确认并检测/ }));
    await screen.findByTestId("fact-check-result");
    expect(backend.callsOf("run_fact_check")).toEqual([
      {
        projectId: "p1",
        questions: ["品牌甲哪一年成立？", "品牌甲的旗舰型号售价多少？"],
      },
    ]);
  });

  it("leaves out blank questions and cannot run without any", async () => {
    const backend = factBackend();
    const cost = await openPlan();
    await userEvent.clear(screen.getByRole("textbox", { name: "事实题 1" }));
    await waitFor(() => expect(cost).toHaveTextContent("2 道事实题"));
    for (const n of [3, 2])
      // the last row first, so the numbers stay put
      await userEvent.click(
        screen.getByRole("button", { name: `删除事实题 ${n}` }),
      );
    expect(cost).toHaveTextContent(
      "0 道事实题（每题 1 次采样），预估费用 ¥0.000",
    );
    expect(screen.getByRole("button", { name: /确认并检测/ })).toBeDisabled();
    expect(backend.callsOf("run_fact_check")).toEqual([]);
  });
});

describe("answer details", () => {
  // The rows are a virtual list, which watches their sizes.
  beforeEach(() => {
    vi.stubGlobal(
      "ResizeObserver",
      class {
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("pages on scroll without repeating rows, and saves a correction", async () => {
    const backend = seeded();
    const first = Array.from({ length: 300 }, (_, i) => detailRow(`s${i}`));
    backend.handle("get_question_detail", (a) =>
      a.offset === 0
        ? first
        : [
            detailRow("s299"),
            detailRow("s300", {
              details: null,
              sentiment: "",
              mentioned: false,
              rank: null,
            }),
          ],
    );
    backend.handle("set_manual_override", () => null);
    render(<DashboardPage />);
    await userEvent.click(
      await screen.findByRole("button", { name: /探测明细/ }),
    );
    const panel = await screen.findByTestId("answer-details");
    await within(panel).findByText("问题s0");
    // The rows scroll in the list's container.
    const list = within(panel).getAllByRole("list")[0].parentElement!;
    Object.defineProperty(list, "scrollHeight", { value: 1000 });
    Object.defineProperty(list, "clientHeight", { value: 400 });
    list.scrollTop = 500;
    list.dispatchEvent(new Event("scroll", { bubbles: true }));
    await waitFor(() =>
      expect(backend.callsOf("get_question_detail")[1]).toMatchObject({
        limit: 300,
        offset: 300,
      }),
    );
    // Only the rows near the view are drawn: the question filter brings
    // those of the second page among them.
    const query = within(panel).getByRole("textbox", { name: "问题包含" });
    await userEvent.type(query, "s299");
    await waitFor(() =>
      expect(within(panel).getAllByText("问题s299")).toHaveLength(1),
    );
    await userEvent.clear(query);
    await userEvent.type(query, "s300");
    await within(panel).findByText("问题s300");

    // An answer without a judgement cannot be corrected.
    await userEvent.click(within(panel).getByText("问题s300"));
    let dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText(/尚未解析/)).toBeInTheDocument();
    expect(
      within(dialog).getByRole("button", { name: "保存修正" }),
    ).toBeDisabled();
    await userEvent.click(within(dialog).getByRole("button", { name: "关闭" }));

    await userEvent.clear(query);
    await userEvent.click(await within(panel).findByText("问题s1"));
    dialog = await screen.findByRole("dialog");
    // Only the project's own host is marked as ours.
    expect(within(dialog).getByText("brand.com")).toHaveTextContent(
      "brand.com·我方",
    );
    expect(within(dialog).getByText("notbrand.com")).not.toHaveTextContent(
      "我方",
    );
    await userEvent.click(within(dialog).getByLabelText("未提及"));
    await userEvent.type(within(dialog).getByLabelText("备注"), "人工复核");
    await userEvent.click(
      within(dialog).getByRole("button", { name: "保存修正" }),
    );
    await waitFor(() =>
      expect(backend.callsOf("set_manual_override")).toEqual([
        {
          snapshotId: "s1",
          mentioned: false,
          rank: 1,
          sentiment: "positive",
          note: "人工复核",
        },
      ]),
    );
    expect(within(dialog).getByText("✓ 已记录")).toBeInTheDocument();
  });

  it("opens a stored correction as the back end records it", async () => {
    const backend = seeded();
    backend.handle("get_question_detail", (a) =>
      a.offset === 0 ? detailWithOverride : [],
    );
    render(<DashboardPage />);
    await userEvent.click(
      await screen.findByRole("button", { name: /探测明细/ }),
    );
    const panel = await screen.findByTestId("answer-details");
    await userEvent.click(
      await within(panel).findByText("Brand 和 Rival 哪个好？"),
    );
    const dialog = await screen.findByRole("dialog");
    // The correction, not the judgement (rank 1, positive), fills the form.
    expect(within(dialog).getByLabelText("提及")).toBeChecked();
    expect(within(dialog).getByLabelText("名次")).toHaveValue("2");
    expect(within(dialog).getByLabelText("情绪")).toHaveValue("negative");
    expect(within(dialog).getByLabelText("备注")).toHaveValue("人工确认");
  });

  it("opens the negative answers from the banner in a side panel that keeps the focus and closes on Escape", async () => {
    const backend = seeded();
    backend.handle("get_question_detail", () => [
      detailRow("s1", { sentiment: "negative" }),
      detailRow("s2"),
    ]);
    render(<DashboardPage />);
    const banner = await screen.findByRole("button", { name: /查看明细/ });
    await userEvent.click(banner);
    const panel = screen.getByRole("dialog", { name: "探测明细" });
    expect(panel).toContainElement(document.activeElement as HTMLElement);
    await within(panel).findByText("问题s1");
    expect(within(panel).queryByText("问题s2")).toBeNull();
    for (let i = 0; i < 12; i++) {
      await userEvent.tab();
      expect(panel).toContainElement(document.activeElement as HTMLElement);
    }

    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(banner).toHaveFocus();
  });

  it.each([
    { typed: "3", sent: 3 },
    { typed: "１２", sent: 12 },
    { typed: "", sent: null },
    { typed: "9007199254740991", sent: 9007199254740991 },
    { typed: "99999999999999999999", sent: "refused" },
    { typed: "9007199254740992", sent: "refused" },
    // Said, not silently made 3.
    { typed: "-3", sent: "refused" },
    { typed: "－3", sent: "refused" },
    { typed: "3a", sent: "refused" },
  ] as const)(
    "a correction's rank typed as $typed is sent as $sent",
    async ({ typed, sent }) => {
      const backend = seeded();
      backend.handle("get_question_detail", () => [detailRow("s1")]);
      backend.handle("set_manual_override", () => null);
      render(<DashboardPage />);
      await userEvent.click(
        await screen.findByRole("button", { name: /探测明细/ }),
      );
      const panel = await screen.findByTestId("answer-details");
      await userEvent.click(await within(panel).findByText("问题s1"));
      const dialog = await screen.findByRole("dialog");
      const field = within(dialog).getByLabelText("名次");
      await userEvent.clear(field);
      if (typed) await userEvent.type(field, typed);
      await userEvent.click(
        within(dialog).getByRole("button", { name: "保存修正" }),
      );
      if (sent === "refused") {
        const told = await findMessage(dialog, "error");
        expect(told).toHaveTextContent(
          "名次须为 0 到 9007199254740991 之间的整数，留空表示无名次",
        );
        // The refusal is the field's: marked and described by it, with
        // what was typed left as typed.
        expect(field).toHaveValue(typed.replace("－", "-"));
        expect(field).toHaveAttribute("aria-invalid", "true");
        expect(field).toHaveAccessibleDescription(told.textContent ?? "");
        expect(backend.callsOf("set_manual_override")).toEqual([]);
      } else {
        expect(field).not.toHaveAttribute("aria-invalid");
        await within(dialog).findByText("✓ 已记录");
        expect(announced()).toBe("✓ 已记录");
        expect(backend.callsOf("set_manual_override")).toMatchObject([
          { snapshotId: "s1", rank: sent },
        ]);
      }
    },
  );

  // Failures the panel used to drop: the project behind the highlighting,
  // and the folder of an exported file.
  it.each([
    {
      name: "an unreadable project",
      setup: (backend: ReturnType<typeof seeded>) =>
        backend.handle("get_project", () => {
          throw "项目不存在";
        }),
      click: null,
      told: "项目不存在",
    },
    {
      name: "a folder that cannot be shown after the export",
      setup: (backend: ReturnType<typeof seeded>) => {
        backend.handle("export_detail_csv", () => "/tmp/明细.csv");
        backend.handle("plugin:opener|reveal_item_in_dir", () => {
          throw "没有可用的文件管理器";
        });
      },
      click: "导出 CSV",
      told: "没有可用的文件管理器",
    },
  ])("tells $name", async ({ setup, click, told }) => {
    const backend = seeded();
    backend.handle("get_question_detail", () => [detailRow("s1")]);
    setup(backend);
    render(<DashboardPage />);
    await userEvent.click(
      await screen.findByRole("button", { name: /探测明细/ }),
    );
    const panel = await screen.findByTestId("answer-details");
    await within(panel).findByText("问题s1");
    if (click)
      await userEvent.click(within(panel).getByRole("button", { name: click }));
    expect(await findMessage(panel, "error")).toHaveTextContent(told);
  });
});
