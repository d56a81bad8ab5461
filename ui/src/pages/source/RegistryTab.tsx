import { RefreshCw, ShieldCheck, Sparkles } from "lucide-react";
import { JUDGING_TEXT } from "../../lib/dashboard";
import { useProbeStore, useProjectWork } from "../../stores/probe";
import { useState } from "react";
import { api, type SourceAuthority } from "../../api";
import { readModelAuthority } from "../../lib/lenient";
import { opener } from "../../bridge";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { describeCounts } from "../../lib/chartText";
import { Chart, type ChartOption } from "../../components/Chart";
import { sliceTooltip } from "../../lib/chartParts";
import { MessageLine } from "../../components/MessageLine";
import { PanelState } from "../../components/PanelState";
import { useCommand } from "../../components/useCommand";
import { useChartColors } from "../../components/useChartColors";
import { sinceOf, type TimeFilter } from "../../lib/answers";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import type { Message } from "../../lib/messages";
import {
  brandHitsText,
  brandLabel,
  filterRegistry,
  monthDay,
  OWNER_LABELS,
  ownerLabel,
  withoutScheme,
  type RegistryFilters,
  type RegistryRow,
} from "../../lib/registry";
import { sliceColors } from "../../lib/palette";
import { platformName } from "../../lib/tables";
import { SourceAnalysisDialog } from "../dashboard/AnalysisDialogs";

const AUTHORITY: Readonly<Record<string, string>> = {
  high: "权威",
  medium: "中等",
  low: "低质",
};

export function RegistryTab({ projectId }: { projectId: string }) {
  const colors = useChartColors();
  const [time, setTime] = useState<TimeFilter>("all");
  const [tick, setTick] = useState(0);
  const working = useProjectWork(projectId);
  const dataVersion = useProbeStore((s) => s.dataVersion);
  const registry = useCommand(() => {
    const since = sinceOf(time, new Date());
    return api.getCitationRegistry(
      projectId,
      since === null ? null : Math.floor(since),
    );
  }, [projectId, time, tick, dataVersion]);
  const authority = useCommand(
    () => api.getSourceAuthority(projectId),
    [projectId, tick],
  );
  const [scored, setScored] = useState<SourceAuthority | null>(null);
  const [error, setError] = useState<Message | null>(null);
  const action = useAction(setError);
  const [analysis, setAnalysis] = useState(false);
  const [filters, setFilters] = useState<RegistryFilters>({
    owner: "",
    category: "",
    brand: "",
    search: "",
  });

  const rows: RegistryRow[] = registry.data?.items ?? [];
  const empty = registry.data === null || registry.data.empty;
  const shown = filterRegistry(rows, filters);
  const filtered =
    filters.owner || filters.category || filters.brand || filters.search.trim();
  // The rating is the parser model's reply, stored as it came.
  const authorityOf = new Map(
    readModelAuthority(scored ?? authority.data).map((s) => [s.domain, s]),
  );
  const categories = [...new Set(rows.map((r) => r.category))];
  const brands = [...new Set(rows.flatMap((r) => Object.keys(r.brandHits)))];
  // Categories keep the colours they have on the dashboard's source map.
  const pie = (counts: Map<string, number>): ChartOption => {
    const names = [...counts.keys()];
    const sliceColor = sliceColors(colors, names);
    return {
      tooltip: sliceTooltip(colors),
      series: [
        {
          type: "pie",
          radius: ["40%", "65%"],
          label: { color: colors.legend },
          data: names.map((name, i) => ({
            name,
            value: counts.get(name),
            itemStyle: { color: sliceColor[i] },
          })),
        },
      ],
    };
  };
  // Slices in a fixed order, so that each owner keeps its colour.
  const tally = (key: (r: RegistryRow) => string, order: string[] = []) => {
    const m = new Map<string, number>();
    for (const k of order) if (rows.some((r) => key(r) === k)) m.set(k, 0);
    for (const r of rows) m.set(key(r), (m.get(key(r)) ?? 0) + r.count);
    return m;
  };

  const byOwner = tally(
    (r) => OWNER_LABELS[r.owner] ?? r.owner,
    Object.values(OWNER_LABELS),
  );
  const byCategory = tally((r) => r.category);
  const slices = (counts: Map<string, number>) =>
    [...counts].map(([name, value]) => ({ name, value }));

  const scoring = action.pending;
  const score = () => {
    setError(null);
    return action.run(async () =>
      setScored(await api.scoreSourceAuthority(projectId)),
    );
  };

  const select =
    "rounded border border-slate-200 bg-transparent px-2 py-1 text-xs dark:border-slate-700";
  return (
    <Card
      actions={
        <>
          <select
            aria-label="时间"
            className={select}
            value={time}
            onChange={(e) => setTime(e.target.value as TimeFilter)}
          >
            <option value="all">全部时间</option>
            <option value="today">今天</option>
            <option value="7d">近 7 天</option>
            <option value="30d">近 30 天</option>
          </select>
          <Button disabled={empty} onClick={() => setAnalysis(true)}>
            <Sparkles size={14} aria-hidden />
            AI 分析
          </Button>
          <Button disabled={empty || scoring} onClick={() => void score()}>
            <ShieldCheck size={14} aria-hidden />
            {scoring
              ? "评估中…"
              : authorityOf.size > 0
                ? "重新评估"
                : "评估权威度"}
          </Button>
          <Button onClick={() => setTick((t) => t + 1)}>
            <RefreshCw size={14} aria-hidden />
            刷新
          </Button>
        </>
      }
    >
      {error && <MessageLine msg={error} className="mb-2" />}
      <PanelState
        loading={registry.loading}
        error={registry.error}
        empty={empty}
        emptyText={
          <>
            还没有引用数据——探测完成后这里会自动汇总 AI 引用过的全部链接
            <br />
            <span className="text-xs">
              {working ? JUDGING_TEXT : "到「看板」页点「立即探测」跑一轮即可"}
            </span>
          </>
        }
      >
        <div className="grid gap-4 md:grid-cols-2">
          <div>
            <p className="text-center text-xs text-slate-500">按归属</p>
            <Chart
              option={pie(byOwner)}
              height={180}
              description={describeCounts("按归属的引用次数", slices(byOwner))}
            />
          </div>
          <div>
            <p className="text-center text-xs text-slate-500">按类别</p>
            <Chart
              option={pie(byCategory)}
              height={180}
              description={describeCounts(
                "按类别的引用次数",
                slices(byCategory),
              )}
            />
          </div>
        </div>
        <div className="my-3 flex flex-wrap items-center gap-2">
          <select
            aria-label="归属"
            className={select}
            value={filters.owner}
            onChange={(e) => setFilters({ ...filters, owner: e.target.value })}
          >
            <option value="">全部归属</option>
            {Object.entries(OWNER_LABELS).map(([k, v]) => (
              <option key={k} value={k}>
                {v}
              </option>
            ))}
          </select>
          <select
            aria-label="类别"
            className={select}
            value={filters.category}
            onChange={(e) =>
              setFilters({ ...filters, category: e.target.value })
            }
          >
            <option value="">全部类别</option>
            {categories.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
          <select
            aria-label="关联品牌"
            className={select}
            value={filters.brand}
            onChange={(e) => setFilters({ ...filters, brand: e.target.value })}
          >
            <option value="">全部品牌</option>
            {brands.map((b) => (
              <option key={b} value={b}>
                {brandLabel(b)}
              </option>
            ))}
          </select>
          <input
            aria-label="搜索链接"
            placeholder="搜索链接或域名…"
            className={`${select} min-w-0 flex-1`}
            value={filters.search}
            onChange={(e) => setFilters({ ...filters, search: e.target.value })}
          />
          <span className="text-xs text-slate-500" data-testid="registry-count">
            共 {registry.data?.totalUrls ?? rows.length} 个 URL
            {filtered ? `，筛选出 ${shown.length}` : ""}
          </span>
        </div>
        <div className="overflow-x-auto">
          {/* Headers on one line, and a gap after every column, so that no two
              cells' texts run together in a narrow window. */}
          <table className="w-full text-xs [&_td]:pr-3 [&_td:last-child]:pr-0 [&_th]:pr-3 [&_th:last-child]:pr-0">
            <thead>
              <tr className="whitespace-nowrap text-left text-slate-500">
                <th className="py-1 font-normal">URL</th>
                <th className="font-normal">分类</th>
                <th className="font-normal">归属</th>
                <th className="font-normal">关联品牌</th>
                <th className="font-normal">权威度</th>
                <th className="font-normal">引用平台</th>
                <th className="font-normal">次数</th>
                <th className="font-normal">首末</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((r) => {
                const a = authorityOf.get(r.domain);
                return (
                  <tr
                    key={r.url}
                    className="border-t border-slate-100 dark:border-slate-800"
                  >
                    <td className="py-1">
                      <button
                        type="button"
                        title={r.url}
                        className="block max-w-xs truncate text-left text-primary hover:underline"
                        onClick={() =>
                          void runAction(() => opener.openUrl(r.url), {
                            report: setError,
                          })
                        }
                      >
                        {withoutScheme(r.url)}
                      </button>
                    </td>
                    <td>{r.category}</td>
                    <td>{ownerLabel(r)}</td>
                    <td>{brandHitsText(r.brandHits).join("、")}</td>
                    <td title={a?.reason}>
                      {a ? (AUTHORITY[a.authority] ?? a.authority) : "—"}
                    </td>
                    <td>
                      {r.providers.slice(0, 3).map(platformName).join("、")}
                    </td>
                    <td className="tabular-nums">{r.count}</td>
                    <td className="whitespace-nowrap">
                      {monthDay(r.firstSeen)} ~ {monthDay(r.lastSeen)}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <p className="mt-2 text-xs text-slate-400">
          注：API 口径引用（与手机 APP 实际引用存在平台差异）；列表最多展示 500
          个 URL。
        </p>
      </PanelState>
      {analysis && (
        <SourceAnalysisDialog
          projectId={projectId}
          kind="sources"
          title="信源明细 · AI 分析"
          onClose={() => setAnalysis(false)}
        />
      )}
    </Card>
  );
}
