import { Card } from "../../../components/Card";
import {
  formatMetric,
  JUDGING_NOTE,
  JUDGING_TEXT,
  type Metrics,
} from "../../../lib/dashboard";
import { platformName } from "../../../lib/tables";
import { formatRank, formatSentiment } from "../../../lib/format";

/**
 * The latest round's figures per platform; while its answers are judged,
 * the round before it (`previous`), or a note that the figures are coming.
 */
export function LatestTable({
  metrics,
  judging = false,
  previous = false,
}: {
  metrics: Metrics;
  judging?: boolean;
  previous?: boolean;
}) {
  return (
    <Card title="最新一轮对比">
      {previous && (
        <p className="mb-2 text-xs text-slate-500">{JUDGING_NOTE}</p>
      )}
      {metrics.latest.length === 0 ? (
        <p className="py-4 text-center text-sm text-slate-400">
          {judging ? JUDGING_TEXT : "等待首次探测"}
        </p>
      ) : (
        <table className="w-full text-sm">
          <thead>
            <tr className="text-left text-xs text-slate-500">
              <th className="py-1 font-normal">平台</th>
              <th className="font-normal">提及率</th>
              <th className="font-normal">首提率</th>
              <th className="font-normal">Top3</th>
              <th className="font-normal">平均名次</th>
              <th className="font-normal">情绪</th>
            </tr>
          </thead>
          <tbody>
            {metrics.latest.map((r) => (
              <tr
                key={r.provider}
                className="border-t border-slate-100 dark:border-slate-800"
              >
                <td className="py-1">{platformName(r.provider)}</td>
                <td>{formatMetric("mentionRate", r.mentionRate)}</td>
                <td>{formatMetric("firstRate", r.firstRate)}</td>
                <td>{formatMetric("top3Rate", r.top3Rate)}</td>
                <td>{r.avgRank === null ? "-" : formatRank(r.avgRank)}</td>
                <td>{formatSentiment(r.sentiment ?? 0)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
