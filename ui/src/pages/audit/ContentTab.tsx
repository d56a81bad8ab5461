import { Loader2, ScanText } from "lucide-react";
import { useState } from "react";
import { api } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { MessageLine } from "../../components/MessageLine";
import { scoreTone } from "../../lib/audit";
import { useAction } from "../../components/useAction";
import type { Message } from "../../lib/messages";
import { readModelReview, type ModelReview } from "../../lib/lenient";

const DIMENSIONS = [
  ["facts", "事实密度"],
  ["faq", "问答适配"],
  ["quotable", "可摘录性"],
  ["brand", "品牌关联"],
] as const;

export function ContentTab() {
  const [text, setText] = useState("");
  const [review, setReview] = useState<ModelReview | null>(null);
  const [msg, setMsg] = useState<Message | null>(null);
  const action = useAction(setMsg);
  const busy = action.pending;
  const ready = [...text.trim()].length >= 100;

  const analyse = () => {
    setMsg(null);
    return action.run(async () =>
      setReview(readModelReview(await api.reviewContent(text))),
    );
  };

  return (
    <div className="space-y-4">
      <Card>
        <textarea
          aria-label="文章草稿"
          rows={10}
          placeholder="粘贴文章草稿（≥100 字）——软文、FAQ 页、产品介绍都可以…"
          className="w-full rounded border border-slate-200 bg-transparent p-2 text-sm dark:border-slate-700"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="mt-2 flex items-center gap-2">
          <Button
            variant="primary"
            disabled={!ready || busy}
            onClick={() => void analyse()}
          >
            {busy ? (
              <Loader2 size={14} className="animate-spin" aria-hidden />
            ) : (
              <ScanText size={14} aria-hidden />
            )}
            分析可引用性
          </Button>
          <span className="text-xs text-slate-400">
            {[...text.trim()].length} 字
          </span>
        </div>
        {msg && <MessageLine msg={msg} className="mt-2" />}
      </Card>
      {review && (
        <Card title="可引用性总分">
          <div data-testid="content-review">
            <p className={`text-3xl font-semibold ${scoreTone(review.score)}`}>
              {review.score}
            </p>
            <ul className="mt-3 space-y-1.5">
              {DIMENSIONS.map(([key, label]) => {
                const v = review[key];
                return (
                  <li key={key} className="flex items-center gap-2 text-xs">
                    <span className="w-16">{label}</span>
                    <span className="h-2 flex-1 rounded bg-slate-100 dark:bg-slate-800">
                      <span
                        className={`block h-2 rounded ${v >= 80 ? "bg-emerald-500" : v >= 50 ? "bg-amber-500" : "bg-rose-500"}`}
                        style={{ width: `${Math.min(100, Math.max(0, v))}%` }}
                      />
                    </span>
                    <span className="w-8 text-right">{v}</span>
                  </li>
                );
              })}
            </ul>
            <ul className="mt-3 space-y-0.5 text-sm">
              {review.strengths.map((s) => (
                <li key={s} className="text-emerald-700 dark:text-emerald-300">
                  ✓ {s}
                </li>
              ))}
              {review.fixes.map((s) => (
                <li key={s}>→ {s}</li>
              ))}
            </ul>
          </div>
        </Card>
      )}
    </div>
  );
}
