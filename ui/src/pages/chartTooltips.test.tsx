import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { echarts } from "../components/chartEngine";
import type { AnswerRow } from "../lib/answers";
import type { Metrics } from "../lib/dashboard";
import { chartColors } from "../lib/tables";
import { useThemeStore } from "../stores/theme";
import { mockBackend } from "../test/backend";
import { EMPTY_METRICS } from "../test/metrics";
import { drawnCharts, sizeCharts } from "../test/charts";
import { HistoryDialog } from "./dashboard/answers/HistoryDialog";
import { OverviewTab } from "./dashboard/OverviewTab";

// Rates and ranks as the back end sends them: the raw quotients the tooltips
// used to print ("58.333333333333336", "2.3333333333333335").
const day = (
  provider: string,
  date: string,
  mentionRate: number,
  avgRank: number | null,
) => ({
  provider,
  date,
  mentionRate,
  firstRate: 0.2,
  top3Rate: 0.4,
  positiveRate: 0.5,
  sentiment: 0.1,
  avgRank,
  samples: 12,
});

const METRICS: Metrics = {
  ...EMPTY_METRICS,
  score: { overall: 50, samples: 24, byProvider: [] },
  previousScore: { overall: null, samples: 0, byProvider: [] },
  firstProbeAt: 1_700_000_000,
  byDay: [
    day("qwen", "2026-12-15", 7 / 12, 7 / 3),
    day("ark", "2026-12-15", 7 / 12, 7 / 3),
    day("qwen", "2026-12-16", 0.5, 2),
  ],
};

const row = (
  id: string,
  provider: string,
  rank: number | null,
  createdAt: number,
): AnswerRow => ({
  snapshotId: id,
  provider,
  question: "婴儿奶粉哪个牌子好？",
  sample: 0,
  content: "",
  citations: [],
  mentioned: rank !== null,
  rank,
  sentiment: "neutral",
  details: null,
  manualOverride: null,
  createdAt,
});

let restore = () => {};
beforeEach(() => {
  restore = sizeCharts();
});
afterEach(() => {
  restore();
  useThemeStore.setState({ themePreset: "velm", effectiveMode: "light" });
});

const withSeries = (charts: echarts.ECharts[], name: string) =>
  charts.find((c) => JSON.stringify(c.getOption().series).includes(name))!;

/** The tooltip the engine shows for a series' point (its own panel). */
async function tooltipOf(
  chart: echarts.ECharts,
  seriesIndex: number,
  dataIndex: number,
): Promise<HTMLElement> {
  chart.dispatchAction({ type: "showTip", seriesIndex, dataIndex });
  let tip: HTMLElement | undefined;
  await waitFor(() => {
    // The engine lays its tooltip panel over everything else.
    tip = [...chart.getDom().querySelectorAll<HTMLElement>("div")].find(
      (d) => d.style.zIndex === "9999999" && d.style.display !== "none",
    );
    expect(tip?.textContent).toBeTruthy();
  });
  return tip!;
}

const textOf = (el: HTMLElement) =>
  el.innerHTML
    .replace(/<br\/?>/g, "\n")
    .replace(/<[^>]+>/g, "")
    .replace(/&emsp;|\u2003/g, " ")
    .trim();

function renderOverview() {
  mockBackend();
  return render(
    <OverviewTab
      projectId="p1"
      metrics={METRICS}
      questions={[]}
      dataVersion={0}
    />,
  );
}

describe("dashboard trend", () => {
  it("gives each platform's rate as whole per cent, as the cards", async () => {
    const { container } = renderOverview();
    const trend = withSeries(await drawnCharts(container, 1), "整体");
    const text = textOf(await tooltipOf(trend, 0, 0));
    expect(text).toBe("2026-12-15\n通义 58%\n豆包 58%\n整体 58%");
  });

  it("gives average ranks with one decimal", async () => {
    const { container } = renderOverview();
    await userEvent.selectOptions(
      screen.getByRole("combobox", { name: "趋势指标" }),
      "avgRank",
    );
    const trend = withSeries(await drawnCharts(container, 1), "整体");
    await waitFor(() => expect(textOf(trend.getDom())).toContain("第1名"));
    const text = textOf(await tooltipOf(trend, 0, 1));
    expect(text).toBe("2026-12-16\n通义 第2.0名\n整体 第2.0名");
  });

  it("shows every series in a legend that does not page", async () => {
    const { container } = renderOverview();
    const trend = withSeries(await drawnCharts(container, 1), "整体");
    const [legend] = trend.getOption().legend as { type?: string }[];
    expect(legend.type).toBe("plain");
    expect(trend.getDom().textContent).not.toMatch(/\d+\/\d+/);
  });

  it("draws the tooltip and the legend in the dark theme's colours", async () => {
    useThemeStore.setState({ themePreset: "velm", effectiveMode: "dark" });
    const dark = chartColors("velm", "dark");
    const { container } = renderOverview();
    const trend = withSeries(await drawnCharts(container, 1), "整体");
    const tip = await tooltipOf(trend, 0, 0);
    const toHex = (css: string) =>
      css.startsWith("#")
        ? css
        : `#${(css.match(/\d+/g) ?? [])
            .slice(0, 3)
            .map((n) => Number(n).toString(16).padStart(2, "0"))
            .join("")}`;
    expect(toHex(tip.style.backgroundColor)).toBe(dark.panel);
    expect(toHex(tip.style.color)).toBe(dark.panelText);
    // The overall line's swatch is drawn in its light colour on the panel.
    expect(tip.innerHTML.toLowerCase()).toMatch(
      /background-color:\s*(#e2e8f0|rgb\(226, 232, 240\))/,
    );
    const [legend] = trend.getOption().legend as {
      textStyle?: { color?: string };
    }[];
    expect(legend.textStyle?.color).toBe(dark.legend);
  });
});

describe("answer history", () => {
  const ROWS = [
    row("s4", "deepseek", 1, 1_765_900_000),
    row("s3", "ark", null, 1_765_800_000),
    row("s2", "ark", 3, 1_765_700_000),
    row("s1", "deepseek", 2, 1_765_600_000),
  ];

  it("draws one series per platform and names the platform in the tooltip", async () => {
    render(
      <HistoryDialog
        rows={ROWS}
        question="婴儿奶粉哪个牌子好？"
        truncated={false}
        onClose={() => {}}
      />,
    );
    const dialog = screen.getByRole("dialog");
    const [chart] = await drawnCharts(dialog, 1);
    const series = chart.getOption().series as {
      name: string;
      data: (number | null)[];
    }[];
    // Oldest first: s1, s2, s3, s4.
    expect(series.map((s) => [s.name, s.data])).toEqual([
      ["DeepSeek", [2, null, null, 1]],
      ["豆包", [null, 3, null, null]],
    ]);
    const text = textOf(await tooltipOf(chart, 1, 1));
    expect(text).toMatch(/\n豆包 第3名$/);
  });
});
