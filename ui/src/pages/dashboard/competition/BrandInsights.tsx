import { Loader2 } from "lucide-react";
import { JUDGING_TEXT } from "../../../lib/dashboard";
import { useProjectWork } from "../../../stores/probe";
import { useState } from "react";
import { api, failureIs } from "../../../api";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { MessageLine } from "../../../components/MessageLine";
import { useCommand } from "../../../components/useCommand";
import { failure } from "../../../lib/messages";
import { readModelInsights } from "../../../lib/lenient";

const cut = (s: string, n: number) =>
  [...s].length > n ? `${[...s].slice(0, n).join("")}…` : s;

/** How the models describe the brand, with the change since the last analysis. */
export function BrandInsights({
  projectId,
  samples,
}: {
  projectId: string;
  samples: number;
}) {
  const [force, setForce] = useState(0);
  const working = useProjectWork(projectId);
  const loaded = useCommand(
    () => api.getBrandInsights(projectId, force > 0 ? true : null),
    [projectId, force],
  );
  const notice =
    loaded.error &&
    (failureIs(loaded.error, "noProbeData") ||
      failureIs(loaded.error, "noParserModel"));
  const data = loaded.data;
  // The profile itself is the parser model's reply: read leniently.
  const { tags, comparisons, misconceptions } = readModelInsights(
    data?.insights ?? null,
  );
  const trend = data?.trend ?? null;
  const has = data !== null && !loaded.error;
  return (
    <Card
      title="AI 眼中的品牌画像"
      actions={
        <Button
          disabled={loaded.loading}
          onClick={() => setForce((f) => f + 1)}
        >
          {loaded.loading && (
            <Loader2 size={14} className="animate-spin" aria-hidden />
          )}
          {has ? "重新分析" : "生成分析"}
        </Button>
      }
    >
      {loaded.error &&
        (notice ? (
          <p className="text-sm text-slate-500">
            {/* The first round's answers are on their way: not "no data". */}
            {working && failureIs(loaded.error, "noProbeData")
              ? JUDGING_TEXT
              : loaded.error}
          </p>
        ) : (
          <MessageLine msg={failure(loaded.error)} steady />
        ))}
      {has && (
        <div className="space-y-3 text-sm">
          {data.samples !== samples && samples > 0 && (
            <p className="text-xs text-amber-600">
              探测数据已更新（画像基于 {data.samples} 样本，当前 {samples}
              ），建议重新分析
            </p>
          )}
          {trend &&
            (trend.changes.length > 0 || trend.misconceptionsDelta !== 0) && (
              <p className="text-xs text-slate-500">
                较上一次变化：
                {trend.changes.map((c, i) => (
                  <span key={i} className="mr-2">
                    {c.direction === "up" ? "↑" : "↓"} {c.dimension} {c.from}→
                    {c.to}
                  </span>
                ))}
                {trend.misconceptionsDelta !== 0 &&
                  `可疑陈述 ${trend.misconceptionsDelta > 0 ? "+" : ""}${trend.misconceptionsDelta}`}
              </p>
            )}
          <div className="flex flex-wrap gap-2">
            {tags.map((t, i) => (
              <span
                key={i}
                title={t.quote}
                className={`rounded-full px-2 py-0.5 text-xs ${
                  t.verdict === "正面"
                    ? "bg-emerald-50 text-emerald-700 dark:bg-emerald-900/30"
                    : t.verdict === "负面"
                      ? "bg-rose-50 text-rose-700 dark:bg-rose-900/30"
                      : "bg-slate-100 text-slate-600 dark:bg-slate-800"
                }`}
              >
                {t.dimension} · {t.verdict} 「{cut(t.quote, 18)}」
              </span>
            ))}
          </div>
          {comparisons.length > 0 && (
            <div>
              <h3 className="text-xs font-medium text-slate-500">
                被排在竞品之后 / 未提及
              </h3>
              <ul className="mt-1 list-disc pl-5">
                {comparisons.map((c, i) => (
                  <li key={i}>
                    {c.quote}{" "}
                    <span className="text-xs text-slate-400">{c.platform}</span>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {misconceptions.length > 0 && (
            <div>
              <h3 className="text-xs font-medium text-slate-500">
                可疑 / 过时 / 错误陈述
              </h3>
              <ul className="mt-1 list-disc pl-5">
                {misconceptions.map((m, i) => (
                  <li key={i}>
                    {m.claim}
                    <span className="text-xs text-slate-400">
                      （{m.quote} · {m.platform}）
                    </span>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {tags.length + comparisons.length + misconceptions.length === 0 && (
            <p className="text-slate-400">本轮回答中没有可提炼的品牌评价。</p>
          )}
        </div>
      )}
    </Card>
  );
}
