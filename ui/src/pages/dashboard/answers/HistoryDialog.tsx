import { useMemo } from "react";
import { Chart, type ChartOption } from "../../../components/Chart";
import { Modal } from "../../../components/Modal";
import { VirtualList } from "../../../components/VirtualList";
import { useChartColors } from "../../../components/useChartColors";
import {
  questionHistory,
  SENTIMENT_LABELS,
  shortTime,
  type AnswerRow,
} from "../../../lib/answers";
import {
  LEGEND_GRID_TOP,
  pointTooltip,
  rankAxis,
  topLegend,
} from "../../../lib/chartParts";
import { seriesTable } from "../../../lib/chartText";
import { platformColors } from "../../../lib/palette";
import { platformName } from "../../../lib/tables";

/** A record's height before it is measured: one line of small text and its spacing. */
const RECORD_ESTIMATE_PX = 20;

const recordKey = (r: AnswerRow) => r.snapshotId;

function renderRecord(r: AnswerRow) {
  return (
    <li key={r.snapshotId} className="flex gap-2 py-0.5">
      <span className="w-20 text-slate-400">{shortTime(r.createdAt)}</span>
      <span className="w-16">{platformName(r.provider)}</span>
      <span>
        {r.mentioned ? `提及${r.rank ? ` · 第${r.rank}` : ""}` : "未提及"}
      </span>
      <span className="text-slate-500">
        {SENTIMENT_LABELS[r.sentiment] ?? r.sentiment}
      </span>
    </li>
  );
}

/** One question's probes over time, from the rows loaded so far. */
export function HistoryDialog({
  rows,
  question,
  truncated,
  onClose,
}: {
  rows: AnswerRow[];
  question: string;
  truncated: boolean;
  onClose: () => void;
}) {
  const colors = useChartColors();
  // Computed once per dialog: the chart keeps its option (and is not drawn
  // again) while the dialog redraws for its focus and its data table.
  const { h, times, points, option } = useMemo(() => {
    const h = questionHistory(rows, question);
    const chrono = [...h.rows].reverse();
    // One series per platform, so the legend, the colours and the tooltip
    // tell whose answer each point is; a row not mentioning the brand has none.
    const platforms = [...new Set(chrono.map((r) => r.provider))];
    const times = chrono.map((r) => shortTime(r.createdAt));
    const points = platforms.map((provider) => ({
      name: platformName(provider),
      values: chrono.map((r) =>
        r.provider === provider && r.mentioned && r.rank ? r.rank : null,
      ),
    }));
    const platformColor = platformColors(colors, platforms);
    const option: ChartOption = {
      tooltip: pointTooltip(colors, "place"),
      legend: topLegend(colors),
      grid: { left: 48, right: 16, top: LEGEND_GRID_TOP, bottom: 24 },
      xAxis: {
        type: "category",
        data: times,
        axisLabel: { color: colors.text },
      },
      yAxis: rankAxis(colors),
      series: points.map((p, i) => ({
        type: "scatter",
        name: p.name,
        color: platformColor[i],
        data: p.values,
      })),
    };
    return { h, times, points, option };
  }, [rows, question, colors]);
  const table = useMemo(
    () => seriesTable("时间", times, points, "place"),
    [times, points],
  );
  return (
    <Modal
      title={`探测记录：${question}`}
      onClose={onClose}
      width="lg"
      bodyLabel="探测记录"
    >
      <p className="mb-2 flex flex-wrap gap-3 text-sm">
        <span>探测 {h.probes} 次</span>
        <span>
          提及 {h.mentions} 次（{h.pct}%）
        </span>
        {h.bestRank !== null && <span>最好名次 第 {h.bestRank}</span>}
      </p>
      {h.rows.some((r) => r.mentioned && r.rank) && (
        <Chart
          option={option}
          height={180}
          description={`提及名次历史：${times[0]} 至 ${times[times.length - 1]}，探测 ${h.probes} 次，提及 ${h.mentions} 次（${h.pct}%）${h.bestRank !== null ? `，最好名次第 ${h.bestRank}` : ""}；每个点是一次提及的名次`}
          table={table}
        />
      )}
      {/* Only the records near the view are drawn: a question probed
          hundreds of times opens as fast as one probed a few times. */}
      <VirtualList
        className="mt-2 text-xs"
        items={h.rows}
        keyOf={recordKey}
        render={renderRecord}
        estimate={RECORD_ESTIMATE_PX}
      />
      {truncated && (
        <p className="mt-2 text-xs text-slate-400">
          仅显示最近 300 条范围内的记录
        </p>
      )}
    </Modal>
  );
}
