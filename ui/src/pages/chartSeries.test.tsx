import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Metrics } from "../lib/dashboard";
import { useThemeStore } from "../stores/theme";
import { mockBackend } from "../test/backend";
import { EMPTY_METRICS } from "../test/metrics";
import {
  drawnCharts,
  drawnColors,
  sharedColors,
  sizeCharts,
} from "../test/charts";
import type { AnswerRow } from "../lib/answers";
import { HistoryDialog } from "./dashboard/answers/HistoryDialog";
import { AuditTab } from "./audit/AuditTab";
import { OverviewTab } from "./dashboard/OverviewTab";
import { SourceMapPanel } from "./dashboard/SourceMapPanel";
import { RegistryTab } from "./source/RegistryTab";
import { project } from "../test/fakeProjects";

const CATEGORIES = [
  "百科与权威",
  "新闻媒体",
  "UGC 与社媒",
  "电商与平台",
  "开发者社区",
  "行业垂直",
  "其他",
];

const day = (provider: string, date: string, avgRank: number | null) => ({
  provider,
  date,
  mentionRate: 0.5,
  firstRate: 0.2,
  top3Rate: 0.4,
  positiveRate: 0.5,
  sentiment: 0.1,
  avgRank,
  samples: 6,
});

const METRICS: Metrics = {
  ...EMPTY_METRICS,
  score: { overall: 50, samples: 24, byProvider: [] },
  previousScore: { overall: null, samples: 0, byProvider: [] },
  firstProbeAt: 1_700_000_000,
  byDay: ["deepseek", "qwen", "kimi", "ark", "zhipu", "yuanbao"].flatMap(
    (p, i) => [
      day(p, "2026-12-14", 1 + i * 0.3),
      day(p, "2026-12-15", 1.5 + i * 0.2),
    ],
  ),
};

const SOURCE_MAP = {
  empty: false,
  totalCitations: 70,
  groups: CATEGORIES.map((category, i) => ({
    category,
    total: 10 - i,
    domains: [],
  })),
  topDomains: [],
  providerMatrix: [],
  trend: [
    { week: "2026-W49", own: 2, comps: { 乙: 1, 丙: 3, 丁: 0 } },
    { week: "2026-W50", own: 4, comps: { 乙: 2, 丙: 1, 丁: 5 } },
  ],
  ownSite: null,
  competitorSites: [],
  providerCount: 6,
};

const registryRow = (url: string, category: string, owner: string) => ({
  url,
  domain: new URL(url).host,
  category,
  owner,
  competitorName: owner === "competitor" ? "乙" : null,
  count: 2,
  providers: ["deepseek"],
  firstSeen: 1_700_000_000,
  lastSeen: 1_700_000_000,
  brandHits: {},
});

const audit = (id: string, url: string, isCompetitor: boolean, t: number) => ({
  id,
  url,
  score: 40 + t,
  isCompetitor,
  hasAi: false,
  createdAt: 1_700_000_000 + t * 86_400,
});

let restore = () => {};
beforeEach(() => {
  restore = sizeCharts();
});
afterEach(() => {
  restore();
  useThemeStore.setState({ themePreset: "velm", effectiveMode: "light" });
});

// The green and the violet preset in dark mode are the very colours of two
// source categories; the blue one in light mode is the default.
describe.each([
  ["velm", "light"],
  ["jade", "dark"],
  ["violet", "dark"],
] as const)(
  "every series and slice has its own colour (%s, %s)",
  (preset, mode) => {
    beforeEach(() =>
      useThemeStore.setState({ themePreset: preset, effectiveMode: mode }),
    );

    it("dashboard trend: six platforms and the overall line", async () => {
      mockBackend();
      const { container } = render(
        <OverviewTab
          projectId="p1"
          metrics={METRICS}
          questions={[]}
          dataVersion={0}
        />,
      );
      const charts = await drawnCharts(container, 1);
      const trend = charts.find((c) =>
        JSON.stringify(c.getOption()).includes("整体"),
      )!;
      expect(sharedColors(trend)).toEqual([]);
    });

    it("gives a platform one colour in the trend and in the answer history", async () => {
      mockBackend();
      const trendView = render(
        <OverviewTab
          projectId="p1"
          metrics={METRICS}
          questions={[]}
          dataVersion={0}
        />,
      );
      const trend = (await drawnCharts(trendView.container, 1)).find((c) =>
        JSON.stringify(c.getOption()).includes("整体"),
      )!;
      const byName = (chart: typeof trend) => {
        const names = (
          chart.getOption() as { series: { name: string }[] }
        ).series.map((x) => x.name);
        const colours = drawnColors(chart);
        return new Map(names.map((n, i) => [n, colours[i].toLowerCase()]));
      };
      const inTrend = byName(trend);
      trendView.unmount();

      // The history draws only the platforms that answered, in answer order.
      const answer = (provider: string, at: number): AnswerRow => ({
        snapshotId: `${provider}-${at}`,
        provider,
        question: "问",
        sample: 1,
        content: "",
        citations: [],
        mentioned: true,
        rank: 2,
        sentiment: "neutral",
        details: null,
        manualOverride: null,
        createdAt: at,
      });
      const history = render(
        <HistoryDialog
          rows={[answer("yuanbao", 3), answer("qwen", 2), answer("kimi", 1)]}
          question="问"
          truncated={false}
          onClose={() => {}}
        />,
      );
      const [chart] = await drawnCharts(history.baseElement, 1);
      const inHistory = byName(chart);
      expect([...inHistory.keys()].sort()).toEqual(["Kimi", "元宝", "通义"]);
      for (const [name, colour] of inHistory)
        expect(colour, name).toBe(inTrend.get(name));
    });

    it("source map: the category pie and the weekly trend", async () => {
      mockBackend().handle("get_source_map", () => SOURCE_MAP);
      const { container } = render(<SourceMapPanel projectId="p1" />);
      const [pie, weekly] = await drawnCharts(container, 2);
      expect(sharedColors(pie)).toEqual([]);
      expect(sharedColors(weekly)).toEqual([]);
    });

    it("sources page: the owner and the category pies", async () => {
      const backend = mockBackend();
      backend.handle("get_citation_registry", () => ({
        empty: false,
        totalUrls: 9,
        items: [
          registryRow("https://brand.com/a", "其他", "own"),
          registryRow("https://yi.com/b", "电商与平台", "competitor"),
          ...CATEGORIES.map((c, i) =>
            registryRow(`https://site${i}.com/x`, c, "third"),
          ),
        ],
      }));
      backend.handle("get_source_authority", () => ({ scores: [] }));
      const { container } = render(<RegistryTab projectId="p1" />);
      const [owners, categories] = await drawnCharts(container, 2);
      expect(sharedColors(owners)).toEqual([]);
      expect(sharedColors(categories)).toEqual([]);
    });

    it("audit history: the own site and two competitors", async () => {
      const backend = mockBackend();
      backend.handle("get_project", () =>
        project("p1", { website: "https://brand.com" }),
      );
      backend.handle("list_site_audits", () => [
        audit("a4", "https://rival-b.com", true, 4),
        audit("a3", "https://rival-a.com", true, 3),
        audit("a2", "https://brand.com", false, 2),
        audit("a1", "https://brand.com", false, 1),
      ]);
      const { container } = render(<AuditTab projectId="p1" />);
      const [trend] = await drawnCharts(container, 1);
      expect(sharedColors(trend)).toEqual([]);
    });
  },
);

describe("rank axis", () => {
  it("labels whole places only", async () => {
    mockBackend();
    const { container } = render(
      <OverviewTab
        projectId="p1"
        metrics={METRICS}
        questions={[]}
        dataVersion={0}
      />,
    );
    await userEvent.selectOptions(
      screen.getByRole("combobox", { name: "趋势指标" }),
      "avgRank",
    );
    const charts = await drawnCharts(container, 1);
    const trend = charts.find((c) =>
      JSON.stringify(c.getOption()).includes("整体"),
    )!;
    const svg = trend.getDom();
    const labels = () =>
      [...within(svg).queryAllByText(/^第.*名$/)].map((e) => e.textContent);
    // Ranks between 1 and 2.5 would be ticked every half place otherwise.
    await waitFor(() => expect(labels()).toContain("第2名"));
    expect(labels()).toContain("第1名");
    expect(labels().filter((l) => !/^第\d+名$/.test(l ?? ""))).toEqual([]);
  });
});
