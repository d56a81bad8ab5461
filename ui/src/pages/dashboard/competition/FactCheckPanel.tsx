import { Loader2, ShieldCheck, X } from "lucide-react";
import { useState } from "react";
import { api, type FactCheckOutcome, type FactCheckPlan } from "../../../api";
import { Button } from "../../../components/Button";
import { Card } from "../../../components/Card";
import { MessageLine } from "../../../components/MessageLine";
import { useAction } from "../../../components/useAction";
import type { Message } from "../../../lib/messages";
import { readModelDiscrepancies } from "../../../lib/lenient";
import { useEditedCost } from "./useEditedCost";

/** Fact questions from the knowledge base, asked and checked against it. */
export function FactCheckPanel({ projectId }: { projectId: string }) {
  const [plan, setPlan] = useState<FactCheckPlan | null>(null);
  // The questions as the user edited them; blank ones are not asked.
  const [edited, setEdited] = useState<string[]>([]);
  const [result, setResult] = useState<FactCheckOutcome | null>(null);
  const [error, setError] = useState<Message | null>(null);
  const action = useAction(setError);
  const busy = action.pending;
  const act = (f: () => Promise<void>) => {
    setError(null);
    return action.run(f);
  };
  const planned = plan?.questions ?? [];
  const asked = edited.filter((q) => q.trim() !== "");
  const cost = useEditedCost(plan, planned.length, asked.length);
  // The judge's list is the model's own writing.
  const discrepancies = result
    ? readModelDiscrepancies(result.discrepancies)
    : [];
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
                const next = await api.prepareFactCheck(projectId);
                setPlan(next);
                setEdited(next.questions);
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
            {plan.platforms.join("、")} · {asked.length} 道事实题（每题 1
            次采样），预估费用 ¥
            {cost === undefined ? "…" : (cost ?? 0).toFixed(3)}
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
                  setResult(await api.runFactCheck(projectId, asked));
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
            共检查 {result.totalAnswers} 条回答，{result.correctCount}{" "}
            条与事实源一致，费用 ¥{(result.cost ?? 0).toFixed(3)}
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
                  <p
                    className="line-clamp-3 text-xs text-slate-500 wrap-anywhere"
                    title={d.question}
                  >
                    {d.platform} · {d.question}
                  </p>
                  <p>AI 说：{d.evidence || d.claim}</p>
                  <p className="text-emerald-700 dark:text-emerald-300">
                    应为：{d.correction}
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
