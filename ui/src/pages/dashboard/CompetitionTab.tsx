import { Loader2, ShieldCheck, Swords, X } from "lucide-react";
import { useEffect, useState } from "react";
import { api } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { MessageLine } from "../../components/MessageLine";
import { PanelState } from "../../components/PanelState";
import { useCommand } from "../../components/useCommand";
import { formatMetric, matrixBand, type Metrics } from "../../lib/dashboard";
import { failureMessage } from "../../lib/messages";
import { platformName } from "../../lib/tables";
import { type Obj, obj, arr, str, num } from "../../lib/reading";

const pct = (v: unknown): string =>
  typeof v === "number" && Number.isFinite(v) ? `${Math.round(v * 100)}%` : "—";
const cut = (s: string, n: number) =>
  [...s].length > n ? `${[...s].slice(0, n).join("")}…` : s;

function BrandInsights({
  projectId,
  samples,
}: {
  projectId: string;
  samples: number;
}) {
  const [force, setForce] = useState(0);
  const loaded = useCommand(
    () => api.getBrandInsights(projectId, force > 0 ? true : null),
    [projectId, force],
  );
  const notice =
    loaded.error &&
    (loaded.error.includes("还没有探测数据") ||
      loaded.error.includes("需要配置解析模型"));
  const data = obj(loaded.data);
  const insights = obj(data.insights);
  const trend = data.trend ? obj(data.trend) : null;
  const tags = arr(insights.tags);
  const comparisons = arr(insights.comparisons);
  const misconceptions = arr(insights.misconceptions);
  const has = loaded.data !== null && !loaded.error;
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
            {loaded.error.replace(/^✗ /, "")}
          </p>
        ) : (
          <MessageLine msg={loaded.error} />
        ))}
      {has && (
        <div className="space-y-3 text-sm">
          {num(data.samples) !== samples && samples > 0 && (
            <p className="text-xs text-amber-600">
              探测数据已更新（画像基于 {num(data.samples)} 样本，当前 {samples}
              ），建议重新分析
            </p>
          )}
          {trend &&
            (arr(trend.changes).length > 0 ||
              num(trend.misconceptionsDelta) !== 0) && (
              <p className="text-xs text-slate-500">
                较上一次变化：
                {arr(trend.changes).map((c, i) => (
                  <span key={i} className="mr-2">
                    {str(c.direction) === "up" ? "↑" : "↓"} {str(c.dimension)}{" "}
                    {str(c.from)}→{str(c.to)}
                  </span>
                ))}
                {num(trend.misconceptionsDelta) !== 0 &&
                  `可疑陈述 ${num(trend.misconceptionsDelta) > 0 ? "+" : ""}${num(trend.misconceptionsDelta)}`}
              </p>
            )}
          <div className="flex flex-wrap gap-2">
            {tags.map((t, i) => (
              <span
                key={i}
                title={str(t.quote)}
                className={`rounded-full px-2 py-0.5 text-xs ${
                  str(t.verdict) === "正面"
                    ? "bg-emerald-50 text-emerald-700 dark:bg-emerald-900/30"
                    : str(t.verdict) === "负面"
                      ? "bg-rose-50 text-rose-700 dark:bg-rose-900/30"
                      : "bg-slate-100 text-slate-600 dark:bg-slate-800"
                }`}
              >
                {str(t.dimension)} · {str(t.verdict)} 「{cut(str(t.quote), 18)}
                」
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
                    {str(c.quote)}{" "}
                    <span className="text-xs text-slate-400">
                      {str(c.platform)}
                    </span>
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
                    {str(m.claim)}
                    <span className="text-xs text-slate-400">
                      （{str(m.quote)} · {str(m.platform)}）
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

function CompetitorPanel({ projectId }: { projectId: string }) {
  const loaded = useCommand(
    () => api.getCompetitorStats(projectId),
    [projectId],
  );
  const s = obj(loaded.data);
  const competitors = arr(s.competitors);
  const hijacked = arr(s.hijackedQuestions).slice(0, 6);
  const names = [
    { name: "我方", rate: num(s.brandMentionRate), brand: true },
    ...competitors.map((c) => ({
      name: str(c.name),
      rate: num(c.mentionRate),
      brand: false,
    })),
  ];
  return (
    <Card
      title={
        <span className="flex items-center gap-2">
          <Swords size={16} aria-hidden />
          竞品对标
        </span>
      }
    >
      <PanelState
        loading={loaded.loading}
        error={loaded.error}
        empty={
          loaded.data === null || s.configured !== true || num(s.samples) === 0
        }
        emptyText={
          s.configured === false
            ? "还没有配置竞品"
            : "竞品对标将随下一轮探测生成数据"
        }
      >
        <div className="space-y-3 text-sm" data-testid="competitor-stats">
          <div className="flex flex-wrap gap-6">
            <div>
              <p className="text-xs text-slate-500">声量份额 SOV</p>
              <p className="text-xl font-semibold">{pct(s.sov)}</p>
            </div>
            <div>
              <p className="text-xs text-slate-500">同题胜率</p>
              <p className="text-xl font-semibold">{pct(s.winRate)}</p>
              <p className="text-xs text-slate-500">
                胜 {num(s.wins)} / 负 {num(s.losses)} / 被截流 {num(s.hijacks)}
              </p>
            </div>
            <div>
              <p className="text-xs text-slate-500">样本</p>
              <p className="text-xl font-semibold">{num(s.samples)}</p>
              <p className="text-xs text-slate-500">
                品牌提及率 {pct(s.brandMentionRate)}
              </p>
            </div>
          </div>
          <ul className="space-y-1">
            {names.map((n) => (
              <li key={n.name} className="flex items-center gap-2 text-xs">
                <span className="w-24 truncate">{n.name}</span>
                <span className="h-2 flex-1 rounded bg-slate-100 dark:bg-slate-800">
                  <span
                    className={`block h-2 rounded ${n.brand ? "bg-primary" : "bg-slate-400"}`}
                    style={{ width: `${Math.min(100, n.rate * 100)}%` }}
                  />
                </span>
                <span className="w-10 text-right">{pct(n.rate)}</span>
              </li>
            ))}
          </ul>
          {hijacked.length > 0 && (
            <div>
              <h3 className="text-xs font-medium text-slate-500">
                被截流的问题
              </h3>
              <ul className="mt-1 space-y-1 text-xs">
                {hijacked.map((h) => (
                  <li key={str(h.questionId)}>
                    {str(h.question)}（{num(h.hijacks)} 次）
                    <span className="ml-2 text-slate-400">
                      {Object.entries(obj(h.platforms))
                        .map(([p, n]) => `${platformName(p)} ${num(n)}`)
                        .join(" · ")}
                    </span>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </div>
      </PanelState>
    </Card>
  );
}

function QuestionMatrix({ projectId }: { projectId: string }) {
  const loaded = useCommand(
    () => api.getQuestionMatrix(projectId),
    [projectId],
  );
  const m = obj(loaded.data);
  const providers = Array.isArray(m.providers) ? (m.providers as string[]) : [];
  const rows = arr(m.rows);
  const bandClass: Record<string, string> = {
    失守: "bg-rose-100 text-rose-700 dark:bg-rose-900/40 dark:text-rose-200",
    偏弱: "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200",
    中等: "bg-sky-100 text-sky-700 dark:bg-sky-900/40 dark:text-sky-200",
    强势: "bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-200",
  };
  return (
    <Card title="问题 × 平台矩阵">
      <PanelState
        loading={loaded.loading}
        error={loaded.error}
        empty={rows.length === 0}
        emptyText="探测完成后这里按问题与平台展示提及情况"
      >
        <div className="overflow-x-auto">
          <table className="w-full text-xs" data-testid="question-matrix">
            <thead>
              <tr className="text-left text-slate-500">
                <th className="py-1 pr-2 font-normal">问题</th>
                {providers.map((p) => (
                  <th key={p} className="px-1 py-1 text-center font-normal">
                    {platformName(p)}
                  </th>
                ))}
                <th className="px-1 py-1 text-center font-normal">整体</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => {
                const cells = obj(r.cells);
                const total = obj(r.total);
                const cell = (rate: number, title: string, key: string) => (
                  <td key={key} className="px-1 py-0.5 text-center">
                    <span
                      title={title}
                      className={`block rounded px-1 py-0.5 ${bandClass[matrixBand(rate)]}`}
                    >
                      {Math.round(rate * 100)}% {matrixBand(rate)}
                    </span>
                  </td>
                );
                return (
                  <tr
                    key={str(r.questionId)}
                    className="border-t border-slate-100 dark:border-slate-800"
                  >
                    <td
                      className="max-w-xs truncate py-1 pr-2"
                      title={str(r.question)}
                    >
                      {str(r.question) || "(问题已删除)"}
                    </td>
                    {providers.map((p) => {
                      const c = cells[p];
                      if (!c)
                        return (
                          <td key={p} className="text-center text-slate-300">
                            —
                          </td>
                        );
                      const co = obj(c);
                      const rank =
                        typeof co.avgRank === "number"
                          ? `，平均名次 ${co.avgRank.toFixed(1)}`
                          : "";
                      return cell(
                        num(co.rate),
                        `${num(co.mentioned)}/${num(co.samples)} 次提及${rank}`,
                        p,
                      );
                    })}
                    {cell(
                      num(total.rate),
                      `${num(total.mentioned)}/${num(total.samples)} 次提及`,
                      "total",
                    )}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </PanelState>
    </Card>
  );
}

/**
 * The estimate for the questions as edited: the plan's own figure while the
 * count is the planned one, else the same estimate for the new count (one
 * sample per question on every keyed platform). Undefined while it is worked
 * out.
 */
function useEditedCost(
  plan: Obj | null,
  planned: number,
  count: number,
): number | null | undefined {
  const [estimated, setEstimated] = useState<{
    count: number;
    cost: number | null;
  } | null>(null);
  const own = count === planned || count === 0;
  useEffect(() => {
    if (!plan || own) return;
    let gone = false;
    (async () => {
      const keyed = (await api.getProviderConfigs())
        .filter((c) => c.hasKey)
        .map((c) => c.provider);
      const { total } = await api.estimateCost(keyed, count, 1);
      if (!gone) setEstimated({ count, cost: total });
    })().catch(() => {
      // The estimate grows with the number of questions.
      const scaled =
        typeof plan.estCost === "number" && planned > 0
          ? (plan.estCost * count) / planned
          : null;
      if (!gone) setEstimated({ count, cost: scaled });
    });
    return () => {
      gone = true;
    };
  }, [plan, own, count, planned]);
  if (!plan) return undefined;
  if (count === 0) return 0;
  if (own) return typeof plan.estCost === "number" ? plan.estCost : null;
  return estimated?.count === count ? estimated.cost : undefined;
}

function FactCheckPanel({ projectId }: { projectId: string }) {
  const [plan, setPlan] = useState<Obj | null>(null);
  // The questions as the user edited them; blank ones are not asked.
  const [edited, setEdited] = useState<string[]>([]);
  const [result, setResult] = useState<Obj | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const act = async (f: () => Promise<void>) => {
    setBusy(true);
    setError("");
    try {
      await f();
    } catch (err) {
      setError(failureMessage(err));
    } finally {
      setBusy(false);
    }
  };
  const planned =
    plan && Array.isArray(plan.questions)
      ? (plan.questions as unknown[]).filter((q) => typeof q === "string")
      : [];
  const asked = edited.filter((q) => q.trim() !== "");
  const cost = useEditedCost(plan, planned.length, asked.length);
  const discrepancies = result ? arr(result.discrepancies) : [];
  return (
    <Card
      title={
        <span className="flex items-center gap-2">
          <ShieldCheck size={16} aria-hidden />
          认知纠错检测
        </span>
      }
      actions={
        !plan && (
          <Button
            disabled={busy}
            onClick={() =>
              void act(async () => {
                setResult(null);
                const next = obj(await api.prepareFactCheck(projectId));
                setPlan(next);
                setEdited(
                  Array.isArray(next.questions)
                    ? (next.questions as unknown[]).filter(
                        (q): q is string => typeof q === "string",
                      )
                    : [],
                );
              })
            }
          >
            {busy && <Loader2 size={14} className="animate-spin" aria-hidden />}
            生成事实题
          </Button>
        )
      }
    >
      {error && <MessageLine msg={error} className="mb-2" />}
      {!plan && !result && (
        <p className="text-sm text-slate-500">
          按知识库与业务描述生成事实题，问各平台后对照事实源，找出 AI
          的错误陈述。
        </p>
      )}
      {plan && !result && (
        <div className="space-y-2 text-sm">
          <p className="text-xs text-slate-500" data-testid="fact-check-cost">
            平台：
            {(Array.isArray(plan.platforms)
              ? (plan.platforms as string[])
              : []
            ).join("、")}{" "}
            · {asked.length} 道事实题（每题 1 次采样），预估费用 ¥
            {cost === undefined ? "…" : num(cost).toFixed(3)}
          </p>
          <ol className="space-y-1">
            {edited.map((q, i) => (
              <li key={i} className="flex items-center gap-2">
                <span className="w-5 text-right text-xs text-slate-400">
                  {i + 1}.
                </span>
                <input
                  aria-label={`事实题 ${i + 1}`}
                  className="min-w-0 flex-1 rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
                  value={q}
                  disabled={busy}
                  onChange={(e) =>
                    setEdited(
                      edited.map((v, j) => (j === i ? e.target.value : v)),
                    )
                  }
                />
                <button
                  type="button"
                  title="删除这道题"
                  aria-label={`删除事实题 ${i + 1}`}
                  disabled={busy}
                  className="rounded p-1 text-slate-400 hover:bg-slate-100 hover:text-rose-600 dark:hover:bg-slate-800"
                  onClick={() => setEdited(edited.filter((_, j) => j !== i))}
                >
                  <X size={14} aria-hidden />
                </button>
              </li>
            ))}
          </ol>
          <div className="flex gap-2">
            <Button
              variant="primary"
              disabled={busy || asked.length === 0 || cost === undefined}
              onClick={() =>
                void act(async () => {
                  setResult(obj(await api.runFactCheck(projectId, asked)));
                  setPlan(null);
                })
              }
            >
              {busy && (
                <Loader2 size={14} className="animate-spin" aria-hidden />
              )}
              确认并检测
            </Button>
            <Button
              variant="ghost"
              disabled={busy}
              onClick={() => setPlan(null)}
            >
              取消
            </Button>
          </div>
        </div>
      )}
      {result && (
        <div className="space-y-2 text-sm" data-testid="fact-check-result">
          <p className="text-xs text-slate-500">
            共检查 {num(result.totalAnswers)} 条回答，{num(result.correctCount)}{" "}
            条与事实源一致，费用 ¥{num(result.cost).toFixed(3)}
          </p>
          {discrepancies.length === 0 ? (
            <p className="text-emerald-600">✓ 未发现与业务描述冲突的陈述。</p>
          ) : (
            <ul className="space-y-2">
              {discrepancies.map((d, i) => (
                <li
                  key={i}
                  className="rounded-lg bg-rose-50 p-2 dark:bg-rose-900/20"
                >
                  <p className="text-xs text-slate-500">
                    {str(d.platform)} · {str(d.question)}
                  </p>
                  <p>AI 说：{str(d.evidence) || str(d.claim)}</p>
                  <p className="text-emerald-700 dark:text-emerald-300">
                    应为：{str(d.correction)}
                  </p>
                </li>
              ))}
            </ul>
          )}
          <Button onClick={() => setResult(null)}>再检测一次</Button>
        </div>
      )}
    </Card>
  );
}

function LatestTable({ metrics }: { metrics: Metrics }) {
  return (
    <Card title="最新一轮对比">
      {metrics.latest.length === 0 ? (
        <p className="py-4 text-center text-sm text-slate-400">等待首次探测</p>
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
                <td>{r.avgRank === null ? "-" : r.avgRank.toFixed(1)}</td>
                <td>{(r.sentiment ?? 0).toFixed(2)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}

export function CompetitionTab({
  projectId,
  metrics,
}: {
  projectId: string;
  metrics: Metrics;
}) {
  return (
    <div className="space-y-4">
      <BrandInsights projectId={projectId} samples={metrics.score.samples} />
      <CompetitorPanel projectId={projectId} />
      <QuestionMatrix projectId={projectId} />
      <FactCheckPanel projectId={projectId} />
      <LatestTable metrics={metrics} />
    </div>
  );
}
