import { Sparkles } from "lucide-react";
import { useMemo, useState } from "react";
import type { Question, QuestionType } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { describeCounts, seriesInWords } from "../../lib/chartText";
import { Chart, type ChartOption } from "../../components/Chart";
import {
  axisTooltip,
  LEGEND_GRID_TOP,
  percentAxis,
  rankAxis,
  topLegend,
} from "../../lib/chartParts";
import { useChartColors } from "../../components/useChartColors";
import {
  aspectScores,
  deltaTextFor,
  formatMetric,
  JUDGING_NOTE,
  JUDGING_TEXT,
  METRIC_CARDS,
  metricDelta,
  monitoredDays,
  scoreColor,
  shownAspects,
  shownRound,
  trendSeries,
  weightedMetric,
  type AspectTally,
  type MetricKey,
  type Metrics,
  type RateRow,
} from "../../lib/dashboard";
import { QUESTION_TYPES } from "../../lib/questions";
import { platformName, QUESTION_TYPE_LABELS } from "../../lib/tables";
import { MetricExplainDialog, type MetricCardRequest } from "./AnalysisDialogs";
import { DiagnosisSection } from "./DiagnosisSection";
import { VariantProbePanel } from "./VariantProbePanel";
import { formatPercent, formatScore } from "../../lib/format";
import { platformColors } from "../../lib/palette";

/** "AI 解读" of one card, named with the card's subject for screen readers. */
function AiButton({
  subject,
  onClick,
}: {
  subject: string;
  onClick: () => void;
}) {
  return (
    <Button
      variant="ghost"
      className="shrink-0 !px-2 !py-1 text-xs"
      aria-label={`AI 解读：${subject}`}
      onClick={onClick}
    >
      <Sparkles size={12} aria-hidden />
      AI 解读
    </Button>
  );
}

function ScoreRing({ score }: { score: number | null }) {
  const r = 42;
  const c = 2 * Math.PI * r;
  const v = score ?? 0;
  return (
    <svg width="112" height="112" viewBox="0 0 112 112" aria-hidden>
      <circle
        cx="56"
        cy="56"
        r={r}
        fill="none"
        stroke="#e2e8f0"
        strokeWidth="10"
      />
      {score !== null && (
        <circle
          cx="56"
          cy="56"
          r={r}
          fill="none"
          stroke={scoreColor(v)}
          strokeWidth="10"
          strokeLinecap="round"
          strokeDasharray={`${(Math.min(100, Math.max(0, v)) / 100) * c} ${c}`}
          transform="rotate(-90 56 56)"
        />
      )}
      <text
        x="56"
        y="62"
        textAnchor="middle"
        fontSize="22"
        fontWeight="600"
        fill="currentColor"
      >
        {score === null ? "—" : formatScore(v)}
      </text>
    </svg>
  );
}

function ScoreCard({
  metrics,
  judging,
  previous,
  onExplain,
}: {
  metrics: Metrics;
  judging: boolean;
  previous: boolean;
  onExplain: (r: MetricCardRequest) => void;
}) {
  const { score, previousScore, firstProbeAt } = metrics;
  const has = score.samples > 0;
  const [now] = useState(() => Date.now() / 1000);
  const days = firstProbeAt !== null ? monitoredDays(firstProbeAt, now) : 1;
  return (
    <Card
      title="品牌可见性总分"
      actions={
        has && (
          <AiButton
            subject="品牌可见性总分"
            onClick={() =>
              onExplain({
                key: "score-card",
                label: "品牌可见性总分",
                data: {
                  总分: score.overall,
                  上轮总分:
                    previousScore.samples > 0 ? previousScore.overall : null,
                  样本数: score.samples,
                  监控天数: days,
                  各平台: score.byProvider.map((p) => ({
                    平台: platformName(p.provider),
                    总分: p.score,
                    提及率: p.mentionRate,
                    样本: p.samples,
                  })),
                },
              })
            }
          />
        )
      }
    >
      <div
        className="flex flex-wrap items-center gap-6"
        data-testid="score-card"
      >
        <ScoreRing score={has ? score.overall : null} />
        <div className="min-w-0 flex-1 text-sm">
          <p className="text-xs text-slate-500">
            综合可见性得分：100×(0.5×提及率 + 0.3×名次分 + 0.2×情绪分)。名次分第
            1 名 1.0、每降一名 −0.2、第 6 名起 0；情绪分把 -1~1 的情绪均值映射到
            0~1。平台间按样本数加权成总分。
          </p>
          {has ? (
            <>
              <p className="mt-2 flex flex-wrap gap-3 text-slate-600 dark:text-slate-300">
                <span>样本 {score.samples}</span>
                {firstProbeAt !== null && <span>已监控 {days} 天</span>}
                {previousScore.samples > 0 && (
                  <span>
                    上轮总分 {formatScore(previousScore.overall ?? 0)}
                  </span>
                )}
              </p>
              <ul role="list" className="mt-3 space-y-1.5">
                {score.byProvider.map((p) => (
                  <li
                    key={p.provider}
                    className="flex items-center gap-2 text-xs"
                  >
                    <span className="w-16 shrink-0">
                      {platformName(p.provider)}
                    </span>
                    <span className="h-2 flex-1 rounded bg-slate-100 dark:bg-slate-800">
                      <span
                        className="block h-2 rounded"
                        style={{
                          width: `${Math.min(100, Math.max(0, p.score ?? 0))}%`,
                          background: scoreColor(p.score ?? 0),
                        }}
                      />
                    </span>
                    <span className="w-10 text-right font-medium">
                      {formatScore(p.score ?? 0)}
                    </span>
                    <span className="w-16 text-slate-500">
                      {formatPercent(p.mentionRate ?? 0)} 提及
                    </span>
                    <span className="w-14 text-slate-400">
                      {p.samples} 样本
                    </span>
                  </li>
                ))}
              </ul>
            </>
          ) : (
            <p className="mt-2 text-slate-500">
              {judging
                ? JUDGING_TEXT
                : "等待探测——完成后这里会显示综合总分、各平台得分条与样本量。"}
            </p>
          )}
          {has && previous && (
            <p className="mt-2 text-xs text-slate-500">{JUDGING_NOTE}</p>
          )}
        </div>
      </div>
    </Card>
  );
}

type TypeFilter = "all" | QuestionType;

function rowsFor(
  metrics: Metrics,
  type: TypeFilter,
  previous: boolean,
): RateRow[] {
  if (type === "all")
    return previous ? metrics.previousScore.byProvider : metrics.latest;
  return (previous ? metrics.previousByType : metrics.byType).filter(
    (r) => r.questionType === type,
  );
}

function MetricCards({
  metrics,
  judging,
  onExplain,
}: {
  metrics: Metrics;
  judging: boolean;
  onExplain: (r: MetricCardRequest) => void;
}) {
  const [type, setType] = useState<TypeFilter>("all");
  const rows = rowsFor(metrics, type, false);
  const prevRows = rowsFor(metrics, type, true);
  const typeLabel = type === "all" ? "全部" : QUESTION_TYPE_LABELS[type];
  const noSamples = metrics.score.samples <= 0;
  const card = (key: MetricKey, label: string) => {
    const value = weightedMetric(rows, key);
    const prev = weightedMetric(prevRows, key);
    const delta = metricDelta(key, value, prev);
    const samples = rows.reduce((s, r) => s + r.samples, 0);
    const byProvider = rows.map((r) => ({
      name: platformName(r.provider),
      value: formatMetric(key, r[key]),
    }));
    const meaning: Record<MetricKey, string> = {
      mentionRate: "AI 回答中提到品牌的比例",
      firstRate: "品牌在回答中第一个被提到的比例",
      top3Rate: "品牌出现在推荐前三名的比例",
      avgRank: "品牌被提及时的平均名次（越小越好）",
      positiveRate: "提及品牌的回答中正面评价的比例",
    };
    return (
      <div
        key={key}
        data-testid={`metric-${key}`}
        className="rounded-xl bg-white p-4 ring-1 ring-slate-200 dark:bg-slate-900 dark:ring-slate-800"
      >
        <div className="flex items-center justify-between gap-1">
          <span
            className="min-w-0 truncate text-sm text-slate-500"
            title={label}
          >
            {label}
          </span>
          {rows.length > 0 && (
            <AiButton
              subject={label}
              onClick={() =>
                onExplain({
                  key,
                  label,
                  data: {
                    metric: key,
                    meaning: meaning[key],
                    valueText: formatMetric(key, value),
                    deltaText: deltaTextFor(key, delta),
                    byProvider,
                    prevByProvider: prevRows.map((r) => ({
                      name: platformName(r.provider),
                      value: formatMetric(key, r[key]),
                    })),
                    samples,
                    questionType: typeLabel,
                  },
                })
              }
            />
          )}
        </div>
        {rows.length === 0 ? (
          <p className="mt-2 text-sm text-slate-400">
            {type !== "all"
              ? `暂无「${typeLabel}」类型样本`
              : judging
                ? "解析中"
                : "等待首次探测"}
          </p>
        ) : (
          <>
            <p
              className="mt-1 text-2xl font-semibold"
              data-testid={`metric-value-${key}`}
            >
              {formatMetric(key, value)}
            </p>
            {delta && (
              <p
                className={`text-xs ${delta.good ? "text-emerald-600" : "text-rose-600"}`}
              >
                {delta.up ? "▲" : "▼"} {delta.text} 环比
              </p>
            )}
            <ul className="mt-2 space-y-0.5 text-xs text-slate-500">
              {rows.map((r) => (
                <li key={r.provider} className="flex justify-between">
                  <span>{platformName(r.provider)}</span>
                  <span>{formatMetric(key, r[key])}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
    );
  };
  const typeHasRows = (t: QuestionType) =>
    metrics.byType.some((r) => r.questionType === t);
  return (
    <section className="space-y-2">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="text-slate-500">问题类型：</span>
        <Button
          variant={type === "all" ? "primary" : "secondary"}
          className="!py-1"
          onClick={() => setType("all")}
        >
          全部
        </Button>
        {QUESTION_TYPES.map((t) => (
          <Button
            key={t}
            variant={type === t ? "primary" : "secondary"}
            className="!py-1"
            disabled={!typeHasRows(t)}
            title={
              t === "category"
                ? "品类词提及率 = 不点名品牌提问时 AI 主动推荐你的比例，是 GEO 的北极星指标"
                : undefined
            }
            onClick={() => setType(t)}
          >
            {t === "category" ? "★ " : ""}
            {QUESTION_TYPE_LABELS[t]}
          </Button>
        ))}
      </div>
      {/* As many columns as hold a card's title beside its button: five in a
          wide window, three in the smallest. */}
      <div className="grid grid-cols-[repeat(auto-fit,minmax(10.5rem,1fr))] gap-3">
        {METRIC_CARDS.map((c) => card(c.key, c.label))}
      </div>
      {noSamples && !judging && type === "all" && (
        <p className="text-xs text-slate-400">
          还没有探测数据——配置品牌与平台后点右上角「立即探测」，以上指标和图表会自动生成
        </p>
      )}
      {type !== "all" && rows.length === 0 && (
        <p className="text-xs text-slate-400">
          「{typeLabel}」类型暂无样本——在项目页把问题标注/生成为该类型后再探测
        </p>
      )}
    </section>
  );
}

function AspectRadar({
  aspects,
  judging,
  onExplain,
}: {
  aspects: AspectTally;
  judging: boolean;
  onExplain: (r: MetricCardRequest) => void;
}) {
  const colors = useChartColors();
  const scores = aspectScores(aspects);
  const empty = aspects.judgements === 0;
  const option: ChartOption = {
    radar: {
      indicator: scores.map((s) => ({ name: s.label, max: 100 })),
      axisName: { color: colors.legend },
      splitLine: { lineStyle: { color: colors.axisLine } },
      splitArea: { show: false },
      axisLine: { lineStyle: { color: colors.axisLine } },
    },
    series: [
      {
        type: "radar",
        // An aspect without verdicts has no point rather than a false zero.
        data: [
          {
            value: scores.map((s) => (s.score === null ? "-" : s.score)),
            name: "得分",
          },
        ],
        areaStyle: { color: colors.primary, opacity: 0.15 },
        lineStyle: { color: colors.primary },
        itemStyle: { color: colors.primary },
        connectNulls: true,
      },
    ],
  };
  return (
    <Card
      title="品牌情绪维度"
      actions={
        !empty && (
          <AiButton
            subject="品牌情绪维度"
            onClick={() =>
              onExplain({
                key: "radar-card",
                label: "品牌情绪维度",
                data: {
                  说明: "得分 = 正面占比 + 未知×50%；来自解析层维度级情绪",
                  维度得分: scores.map((s) => ({
                    维度: s.label,
                    得分: s.score ?? "—",
                  })),
                },
              })
            }
          />
        )
      }
    >
      {empty ? (
        <p className="py-6 text-center text-sm text-slate-400">
          {judging
            ? JUDGING_TEXT
            : "等待探测——完成后按价格 / 质量 / 服务 / 口碑四个维度生成情绪雷达图"}
        </p>
      ) : (
        <div className="grid gap-4 md:grid-cols-2">
          <Chart
            option={option}
            height={220}
            description={describeCounts(
              "品牌情绪维度得分（满分 100）",
              scores.map((s) => ({ name: s.label, value: s.score })),
              " 分",
            )}
          />
          <div className="space-y-2 text-xs">
            {scores.map((s) => (
              <div key={s.key}>
                <div className="flex justify-between">
                  <span>{s.label}</span>
                  <span className="font-medium">
                    {s.score === null ? "—" : s.score}
                  </span>
                </div>
                <div className="mt-1 flex h-2 overflow-hidden rounded bg-slate-100 dark:bg-slate-800">
                  {s.count > 0 && (
                    <>
                      <span
                        className="bg-emerald-500"
                        style={{ width: `${(s.positive / s.count) * 100}%` }}
                      />
                      <span
                        className="bg-rose-500"
                        style={{ width: `${(s.negative / s.count) * 100}%` }}
                      />
                      <span
                        className="bg-slate-300"
                        style={{ width: `${(s.unknown / s.count) * 100}%` }}
                      />
                    </>
                  )}
                </div>
              </div>
            ))}
            <p className="text-slate-400">
              得分 = 正面占比 + 未知×50%；来自解析层维度级情绪
            </p>
          </div>
        </div>
      )}
    </Card>
  );
}

function TrendCard({
  metrics,
  judging,
  onExplain,
}: {
  metrics: Metrics;
  judging: boolean;
  onExplain: (r: MetricCardRequest) => void;
}) {
  const colors = useChartColors();
  const [key, setKey] = useState<MetricKey>("mentionRate");
  const series = useMemo(
    () => trendSeries(metrics.byDay, key),
    [metrics.byDay, key],
  );
  const isRank = key === "avgRank";
  const metricLabel = METRIC_CARDS.find((c) => c.key === key)?.label ?? "";
  // The lines as the chart draws them, for its description and its table.
  const lines = [
    ...series.providers.map((p) => ({
      name: platformName(p),
      values: series.values.get(p) ?? [],
    })),
    { name: "整体", values: series.overall },
  ];
  const providerColors = platformColors(colors, series.providers);
  // Rates are drawn as the fractions they are; the axis and the tooltip give
  // them as per cent, the way the cards do.
  const option: ChartOption = {
    tooltip: axisTooltip(colors, isRank ? "rank" : "percent"),
    legend: topLegend(colors),
    grid: { left: 48, right: 16, top: LEGEND_GRID_TOP, bottom: 24 },
    xAxis: {
      type: "category",
      data: series.days,
      axisLine: { lineStyle: { color: colors.axisLine } },
      axisLabel: { color: colors.text },
    },
    yAxis: isRank ? rankAxis(colors) : percentAxis(colors),
    series: [
      ...series.providers.map((p, i) => ({
        name: platformName(p),
        type: "line",
        color: providerColors[i],
        connectNulls: true,
        data: series.values.get(p) ?? [],
      })),
      {
        name: "整体",
        type: "line",
        connectNulls: true,
        lineStyle: { type: "dashed", width: 2, color: colors.emphasis },
        itemStyle: { color: colors.emphasis },
        data: series.overall,
      },
    ],
  };
  return (
    <Card
      title="趋势"
      actions={
        <>
          <select
            aria-label="趋势指标"
            className="rounded border border-slate-200 bg-transparent px-2 py-1 text-xs dark:border-slate-700"
            value={key}
            onChange={(e) => setKey(e.target.value as MetricKey)}
          >
            {METRIC_CARDS.map((c) => (
              <option key={c.key} value={c.key}>
                {c.label}
              </option>
            ))}
          </select>
          {series.days.length > 0 && (
            <AiButton
              subject="趋势"
              onClick={() =>
                onExplain({
                  key: "trend",
                  label: "趋势",
                  data: {
                    说明: "按天的各平台指标与样本加权的整体值",
                    数据: metrics.byDay,
                    当前最新: metrics.latest.map((r) => ({
                      平台: platformName(r.provider),
                      提及率: r.mentionRate,
                    })),
                  },
                })
              }
            />
          )}
        </>
      }
    >
      {series.days.length === 0 ? (
        <p className="py-6 text-center text-sm text-slate-400">
          {judging
            ? JUDGING_TEXT
            : "还没有数据——配置品牌与平台后点「立即探测」"}
        </p>
      ) : (
        <Chart
          option={option}
          height={260}
          {...seriesInWords(
            `${metricLabel}趋势`,
            "日期",
            series.days,
            lines,
            isRank ? "rank" : "percent",
          )}
        />
      )}
    </Card>
  );
}

export function OverviewTab({
  projectId,
  metrics,
  questions,
  dataVersion,
  working = false,
}: {
  projectId: string;
  metrics: Metrics;
  questions: Question[];
  dataVersion: number;
  /** This project's probe runs, or answers are being judged: its figures are on the way. */
  working?: boolean;
}) {
  const [explain, setExplain] = useState<MetricCardRequest | null>(null);
  const shown = useMemo(() => shownRound(metrics), [metrics]);
  const aspects = useMemo(() => shownAspects(metrics, shown), [metrics, shown]);
  const judging = shown.judging || working;
  return (
    <div className="space-y-4">
      <ScoreCard
        metrics={shown.metrics}
        judging={judging}
        previous={shown.previous}
        onExplain={setExplain}
      />
      <MetricCards
        metrics={shown.metrics}
        judging={judging}
        onExplain={setExplain}
      />
      <div className="grid gap-4 xl:grid-cols-2">
        <AspectRadar
          aspects={aspects}
          judging={judging}
          onExplain={setExplain}
        />
        <TrendCard metrics={metrics} judging={judging} onExplain={setExplain} />
      </div>
      <DiagnosisSection
        key={`diag-${dataVersion}`}
        projectId={projectId}
        samples={metrics.score.samples}
      />
      <VariantProbePanel projectId={projectId} questions={questions} />
      {explain && (
        <MetricExplainDialog
          projectId={projectId}
          request={explain}
          onClose={() => setExplain(null)}
        />
      )}
    </div>
  );
}
