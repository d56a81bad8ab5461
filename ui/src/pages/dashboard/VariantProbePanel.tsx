import { Loader2, Shuffle } from "lucide-react";
import { useState } from "react";
import {
  api,
  type Question,
  type VariantProbePlan,
  type VariantProbeOutcome,
} from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { MessageLine } from "../../components/MessageLine";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import type { Message } from "../../lib/messages";
import { platformName } from "../../lib/tables";

type Plan = VariantProbePlan;

type Outcome = VariantProbeOutcome;

const cut = (s: string, n: number) =>
  [...s].length > n ? `${[...s].slice(0, n).join("")}…` : s;
const yuan = (v: number | null) => (v ?? 0).toFixed(3);

export function VariantProbePanel({
  projectId,
  questions,
}: {
  projectId: string;
  questions: Question[];
}) {
  const enabled = questions.filter((q) => q.enabled);
  const [question, setQuestion] = useState("");
  const [plan, setPlan] = useState<Plan | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<Message | null>(null);
  const action = useAction(setError);
  const busy = action.pending;
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [added, setAdded] = useState<Set<string>>(new Set());
  const chosen = question || enabled[0]?.question || "";
  const inPool = (v: string) => questions.some((q) => q.question === v);

  const prepare = () => {
    setError(null);
    setOutcome(null);
    return action.run(async () => {
      setPlan(await api.prepareVariantProbe(projectId, chosen, 3));
      setTicked(new Set());
      setAdded(new Set());
    });
  };

  const run = async () => {
    if (!plan) return;
    setConfirming(false);
    setError(null);
    await action.run(async () => {
      setOutcome(
        await api.runVariantProbe(projectId, plan.original, plan.variants),
      );
    });
  };

  const addToPool = async () => {
    const type =
      questions.find((q) => q.question === plan?.original)?.questionType ??
      null;
    const done = new Set(added);
    // What was added before a failure stays marked as added.
    await runAction(
      async () => {
        for (const v of ticked) {
          await api.addQuestion(projectId, v, type, null);
          done.add(v);
        }
        setTicked(new Set());
      },
      { report: setError },
    );
    setAdded(done);
  };

  const pctColor = (p: number) =>
    p >= 80 ? "text-emerald-600" : p >= 50 ? "text-amber-600" : "text-rose-600";

  return (
    <Card
      title={
        <span className="flex items-center gap-2">
          <Shuffle size={16} aria-hidden />
          变体探测
        </span>
      }
    >
      {error && <MessageLine msg={error} className="mb-2" />}
      {!plan && (
        <div className="flex flex-wrap items-center gap-2">
          <select
            aria-label="变体探测问题"
            className="min-w-0 flex-1 rounded border border-slate-200 bg-transparent px-2 py-1.5 text-sm dark:border-slate-700"
            value={chosen}
            onChange={(e) => setQuestion(e.target.value)}
          >
            {enabled.map((q) => (
              <option key={q.id} value={q.question}>
                {q.question}
              </option>
            ))}
          </select>
          <Button disabled={busy || !chosen} onClick={() => void prepare()}>
            {busy && <Loader2 size={14} className="animate-spin" aria-hidden />}
            生成变体
          </Button>
        </div>
      )}
      {plan && !outcome && (
        <div className="space-y-2 text-sm">
          <p className="font-medium">{plan.original}</p>
          <ul className="space-y-1">
            {plan.variants.map((v) => (
              <li key={v} className="flex items-center gap-2">
                {inPool(v) ? (
                  <span className="text-xs text-slate-400">已在池中</span>
                ) : added.has(v) ? (
                  <span className="text-xs text-emerald-600">✓ 已加入</span>
                ) : (
                  <input
                    type="checkbox"
                    aria-label={`加入问题池：${v}`}
                    checked={ticked.has(v)}
                    onChange={(e) => {
                      const next = new Set(ticked);
                      if (e.target.checked) next.add(v);
                      else next.delete(v);
                      setTicked(next);
                    }}
                  />
                )}
                <span>{v}</span>
              </li>
            ))}
          </ul>
          <p className="text-xs text-slate-500">
            将探测 {plan.totalQuestions} 个问题（原文 + {plan.variants.length}{" "}
            个变体），平台：
            {plan.platforms.join("、")}，预估 ¥{yuan(plan.estCost)}
          </p>
          <div className="flex flex-wrap gap-2">
            <Button
              variant="primary"
              disabled={busy}
              onClick={() => setConfirming(true)}
            >
              {busy && (
                <Loader2 size={14} className="animate-spin" aria-hidden />
              )}
              确认并探测
            </Button>
            {ticked.size > 0 && (
              <Button onClick={() => void addToPool()}>
                加入问题池（{ticked.size} 个）
              </Button>
            )}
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
      {outcome && (
        <div className="space-y-2 text-sm">
          <p>
            <span
              className={`text-2xl font-semibold ${pctColor(outcome.agreementPct)}`}
            >
              {Math.round(outcome.agreementPct)}%
            </span>{" "}
            提及一致率（{outcome.agreedCount}/{outcome.totalPlatforms}{" "}
            平台一致） · 费用 ¥{yuan(outcome.cost)}
          </p>
          <ul className="space-y-1 text-xs">
            {outcome.results.map((r) => (
              <li key={r.platform}>
                <span className="font-medium">{platformName(r.platform)}</span>{" "}
                {r.agreed ? "✓ 一致" : "⚠ 不一致"}{" "}
                {r.details.map((d) => (
                  <span key={d.question} className="mr-2 text-slate-500">
                    {cut(d.question, 20)}
                    {d.mentioned ? " ✓提及" : " ✗未提及"}
                  </span>
                ))}
              </li>
            ))}
          </ul>
          <Button
            onClick={() => {
              setPlan(null);
              setOutcome(null);
            }}
          >
            再测一个问题
          </Button>
        </div>
      )}
      {confirming && plan && (
        <ConfirmDialog
          title="确认变体探测"
          message={`将用 ${plan.platforms.join("、")} 各问 ${plan.totalQuestions} 个问题（原文+变体），预估费用 ¥${yuan(plan.estCost)}。确认？`}
          confirmLabel="确定"
          onConfirm={run}
          onCancel={() => setConfirming(false)}
        />
      )}
    </Card>
  );
}
