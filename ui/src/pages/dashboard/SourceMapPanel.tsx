import { ChevronDown, ChevronRight, Sparkles } from "lucide-react";
import { useState } from "react";
import { api, type SourceMapFigures, type TopCitedUrls } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { describeCounts, seriesInWords } from "../../lib/chartText";
import { Chart, type ChartOption } from "../../components/Chart";
import { PanelState } from "../../components/PanelState";
import { useCommand } from "../../components/useCommand";
import {
  axisTooltip,
  cellTooltip,
  LEGEND_GRID_TOP,
  sliceTooltip,
  topLegend,
} from "../../lib/chartParts";
import { useChartColors } from "../../components/useChartColors";
import { hostOf, hostsMatch } from "../../lib/dashboard";
import { sliceColors } from "../../lib/palette";
import { platformName } from "../../lib/tables";
import { SourceAnalysisDialog } from "./AnalysisDialogs";
import { formatPercent1 } from "../../lib/format";

const pct1 = (v: number) => formatPercent1(v);

// What the panel draws while the map is loading or failed to load.
const NO_MAP: SourceMapFigures = {
  competitorSites: [],
  empty: false,
  groups: [],
  ownSite: null,
  providerCount: 0,
  providerMatrix: [],
  topDomains: [],
  totalCitations: 0,
  trend: [],
};

function CitedLinks({
  loaded,
  domain,
}: {
  loaded: { data: TopCitedUrls | null; loading: boolean; error: string };
  domain: string;
}) {
  const rows = loaded.data?.items ?? [];
  const links = rows.filter((r) => hostsMatch(r.host || hostOf(r.url), domain));
  return (
    <PanelState
      loading={loaded.loading}
      error={loaded.error}
      empty={links.length === 0}
      emptyText="暂无该域名的引用链接"
    >
      <ul className="space-y-0.5 pl-4 text-xs">
        {links.slice(0, 20).map((l) => (
          <li key={l.url} className="truncate">
            <span className="text-slate-400">{l.count}×</span> {l.url}
          </li>
        ))}
      </ul>
      {links.length > 20 && (
        <p className="pl-4 text-xs text-slate-400">
          仅显示被引最多的 20 条，更多请到「信源」页信源明细查看
        </p>
      )}
    </PanelState>
  );
}

export function SourceMapPanel({ projectId }: { projectId: string }) {
  const colors = useChartColors();
  const loaded = useCommand(() => api.getSourceMap(projectId), [projectId]);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [openDomain, setOpenDomain] = useState("");
  const [analysis, setAnalysis] = useState(false);
  // The cited links are loaded once, when a domain is first expanded.
  const [wantLinks, setWantLinks] = useState(false);
  const links = useCommand(
    () => api.topCitedUrls(projectId, 100),
    [projectId],
    wantLinks,
  );
  // A project whose answers cite nothing answers only `{ empty: true }`.
  const data = loaded.data;
  const m = data && !data.empty ? data : NO_MAP;
  const empty = data?.empty !== false;
  const groups = m.groups;
  const top = m.topDomains;
  const matrix = m.providerMatrix;
  const trend = m.trend;
  const own = m.ownSite;
  const comps = m.competitorSites;
  const categories = groups.map((g) => g.category);
  const categoryColor = sliceColors(colors, categories);

  const pie: ChartOption = {
    tooltip: sliceTooltip(colors),
    series: [
      {
        type: "pie",
        radius: ["45%", "70%"],
        label: { color: colors.legend },
        data: groups.map((g, i) => ({
          name: g.category,
          value: g.total,
          itemStyle: { color: categoryColor[i] },
        })),
      },
    ],
  };
  const platformRows = matrix.map((r) => platformName(r.provider));
  const heat: ChartOption = {
    tooltip: cellTooltip(colors, platformRows, categories, "count"),
    grid: { left: 64, right: 16, top: 8, bottom: 48 },
    xAxis: {
      type: "category",
      data: categories,
      axisLabel: { color: colors.text, rotate: 20 },
    },
    yAxis: {
      type: "category",
      data: platformRows,
      axisLabel: { color: colors.text },
    },
    visualMap: {
      min: 0,
      max: Math.max(
        1,
        ...matrix.flatMap((r) => r.categories.map((c) => c.count)),
      ),
      show: false,
      // The empty end of the scale is the theme's quiet grid colour, so it
      // stays a muted cell in the dark theme too.
      inRange: { color: [colors.splitLine, colors.primary] },
    },
    series: [
      {
        type: "heatmap",
        label: { show: true },
        data: matrix.flatMap((r, y) =>
          r.categories
            .filter((c) => categories.includes(c.category))
            .map((c) => [categories.indexOf(c.category), y, c.count]),
        ),
      },
    ],
  };
  const compNames = [...new Set(trend.flatMap((w) => Object.keys(w.comps)))];
  const weeks = trend.map((w) => w.week);
  // Our line comes first and so takes the preset's colour.
  const weeklyLines = [
    { name: "我方", values: trend.map((w) => w.own) },
    // A week without citations of a competitor has no entry for it.
    ...compNames.map((c) => ({
      name: c,
      values: trend.map((w) => w.comps[c] ?? 0),
    })),
  ];
  const weekly: ChartOption = {
    tooltip: axisTooltip(colors, "count"),
    legend: topLegend(colors),
    grid: { left: 40, right: 16, top: LEGEND_GRID_TOP, bottom: 24 },
    xAxis: {
      type: "category",
      data: weeks,
      axisLabel: { color: colors.text },
    },
    yAxis: {
      type: "value",
      axisLabel: { color: colors.text },
      splitLine: { lineStyle: { color: colors.splitLine } },
    },
    series: weeklyLines.map((l) => ({
      name: l.name,
      type: "line",
      data: l.values,
    })),
  };

  return (
    <Card
      title="信源地图"
      actions={
        !empty && (
          <Button
            variant="ghost"
            className="!px-2 !py-1 text-xs"
            aria-label="AI 解读：信源地图"
            onClick={() => setAnalysis(true)}
          >
            <Sparkles size={12} aria-hidden />
            AI 解读
          </Button>
        )
      }
    >
      <PanelState
        loading={loaded.loading}
        error={loaded.error}
        empty={empty}
        emptyText="还没有引用数据——AI 回答引用了哪些网站，探测完成后这里会给出完整地图"
      >
        <div className="space-y-4 text-sm" data-testid="source-map">
          <p className="text-xs text-slate-500">共 {m.totalCitations} 次引用</p>
          <div className="grid gap-4 lg:grid-cols-2">
            <div>
              <h3 className="mb-1 text-xs font-medium text-slate-500">
                外部信源构成
              </h3>
              <Chart
                option={pie}
                height={200}
                description={describeCounts(
                  "外部信源构成（引用次数）",
                  groups.map((g) => ({ name: g.category, value: g.total })),
                )}
              />
            </div>
            <div>
              <h3 className="mb-1 text-xs font-medium text-slate-500">
                自有站点与竞品站点
              </h3>
              <ul className="space-y-1 text-xs">
                {own && (
                  <li>
                    我方 {own.domain}：{own.stat.citations} 次（
                    {pct1(own.stat.share)}）
                  </li>
                )}
                {comps.map((c) => (
                  <li key={c.name + c.stat.domain}>
                    {c.name} {c.stat.domain}：{c.stat.citations} 次（
                    {pct1(c.stat.share)}）
                  </li>
                ))}
                {!own && comps.length === 0 && (
                  <li className="text-slate-400">尚未设置官网与竞品站点</li>
                )}
              </ul>
            </div>
          </div>
          {trend.length >= 2 && (
            <div>
              <h3 className="mb-1 text-xs font-medium text-slate-500">
                每周引用趋势
              </h3>
              <Chart
                option={weekly}
                height={200}
                {...seriesInWords(
                  "每周引用趋势（次）",
                  "周",
                  weeks,
                  weeklyLines,
                  "count",
                )}
              />
            </div>
          )}
          <div>
            <h3 className="mb-1 text-xs font-medium text-slate-500">
              被引最多的域名
            </h3>
            <ol className="space-y-0.5 text-xs">
              {top.map((t) => (
                <li key={t.domain} className="flex gap-2">
                  <span className="w-5 text-slate-400">{t.rank}</span>
                  <span className="flex-1 truncate">
                    {t.domain}
                    {t.owner === "own" && (
                      <span className="ml-1 text-primary">我方</span>
                    )}
                    {t.owner === "comp" && (
                      <span className="ml-1 text-rose-500">{t.ownerName}</span>
                    )}
                  </span>
                  <span>{t.count}</span>
                  <span className="w-10 text-right text-slate-400">
                    {t.providers.length}/{m.providerCount}
                  </span>
                </li>
              ))}
            </ol>
          </div>
          {matrix.length > 0 && categories.length > 0 && (
            <div>
              <h3 className="mb-1 text-xs font-medium text-slate-500">
                平台 × 信源类别
              </h3>
              <Chart
                option={heat}
                description={`平台 × 信源类别引用次数：${matrix
                  .map(
                    (r) =>
                      `${platformName(r.provider)} ${r.categories
                        .filter((c) => categories.includes(c.category))
                        .map((c) => `${c.category} ${c.count}`)
                        .join("、")}`,
                  )
                  .join("；")}`}
                height={Math.max(140, matrix.length * 32 + 60)}
              />
            </div>
          )}
          <div className="space-y-1">
            {groups.map((g, i) => {
              const c = g.category;
              const isOpen = open.has(c);
              return (
                <div key={c}>
                  <button
                    type="button"
                    className="flex w-full items-center gap-2 text-left text-xs"
                    onClick={() => {
                      const next = new Set(open);
                      if (isOpen) next.delete(c);
                      else next.add(c);
                      setOpen(next);
                    }}
                  >
                    {isOpen ? (
                      <ChevronDown size={12} />
                    ) : (
                      <ChevronRight size={12} />
                    )}
                    <span
                      className="h-2 w-2 rounded-full"
                      style={{ background: categoryColor[i] }}
                    />
                    {c}
                    <span className="text-slate-400">{g.total}</span>
                  </button>
                  {isOpen && (
                    <ul className="pl-6 text-xs">
                      {g.domains.map((d) => (
                        <li key={d.domain}>
                          <button
                            type="button"
                            className="hover:underline"
                            onClick={() => {
                              setWantLinks(true);
                              setOpenDomain(
                                openDomain === d.domain ? "" : d.domain,
                              );
                            }}
                          >
                            {d.domain} · {d.count} 次（{pct1(d.share)}）
                          </button>
                          {openDomain === d.domain && (
                            <CitedLinks loaded={links} domain={d.domain} />
                          )}
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              );
            })}
          </div>
        </div>
      </PanelState>
      {analysis && (
        <SourceAnalysisDialog
          projectId={projectId}
          kind="sources"
          title="信源地图 · AI 解读"
          onClose={() => setAnalysis(false)}
        />
      )}
    </Card>
  );
}
