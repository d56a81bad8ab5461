import { useId, useState } from "react";
import { api, type AutomationBudget } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { INPUT_BASE } from "../../components/form";
import { MessageLine } from "../../components/MessageLine";
import type { Loaded } from "../../components/useCommand";
import {
  budgetUsage,
  parseBudget,
  yuan,
  type BudgetTone,
} from "../../lib/automation";
import { useAction } from "../../components/useAction";
import { failure, type Message } from "../../lib/messages";

const BAR_COLOURS: Record<BudgetTone, string> = {
  normal: "bg-primary",
  warning: "bg-amber-500",
  error: "bg-rose-500",
};

/** The month's automation spending against its budget, and the budget's field. */
export function BudgetCard({
  budget,
  onMessage,
  onSaved,
}: {
  budget: Loaded<AutomationBudget>;
  onMessage: (msg: Message) => void;
  onSaved: () => void;
}) {
  const data = budget.data;
  const spent = data?.spent ?? 0;
  const limit = data?.budget ?? 0;
  const usage = budgetUsage(spent, limit);

  return (
    <Card title="月度预算">
      {budget.error && !data ? (
        <MessageLine msg={failure(budget.error)} steady />
      ) : (
        <>
          <p className="flex flex-wrap items-baseline gap-x-1.5">
            <span
              className="text-2xl font-semibold tabular-nums"
              data-testid="budget-spent"
            >
              ¥{yuan(data?.spent, 3)}
            </span>
            <span className="text-sm text-slate-500 tabular-nums">
              / ¥{yuan(data?.budget, 2)}
            </span>
            <span className="text-xs text-slate-400">本月已花费</span>
          </p>
          <div
            role="progressbar"
            aria-label="本月预算使用"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(usage.percent)}
            data-tone={usage.tone}
            className="mt-2 h-2 overflow-hidden rounded bg-slate-100 dark:bg-slate-800"
          >
            <div
              className={`h-full transition-all ${BAR_COLOURS[usage.tone]}`}
              style={{ width: `${usage.percent}%` }}
            />
          </div>
          {data && (
            <BudgetField
              key={String(data.budget)}
              initial={data.budget ?? 0}
              onMessage={onMessage}
              onSaved={onSaved}
            />
          )}
        </>
      )}
    </Card>
  );
}

function BudgetField({
  initial,
  onMessage,
  onSaved,
}: {
  initial: number;
  onMessage: (msg: Message) => void;
  onSaved: () => void;
}) {
  const [text, setText] = useState(String(initial));
  // A refused value is the field's own error: shown under it and tied to it.
  const [refused, setRefused] = useState<Message | null>(null);
  const errorId = useId();
  const saver = useAction(onMessage);
  const saving = saver.pending;

  const save = async () => {
    const value = parseBudget(text);
    if (value === null) {
      setRefused(failure("预算需为非负数字"));
      return;
    }
    setRefused(null);
    await saver.run(async () => {
      await api.setAutomationBudget(value);
      onSaved();
    });
  };

  return (
    <div className="mt-4">
      <div className="flex items-center gap-2">
        <span className="text-sm text-slate-500">¥</span>
        <input
          aria-label="月度预算（元）"
          aria-invalid={refused ? true : undefined}
          aria-describedby={refused ? errorId : undefined}
          inputMode="decimal"
          className={`${INPUT_BASE} w-28`}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setRefused(null);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") void save();
          }}
        />
        <span className="text-sm text-slate-500">元 / 月</span>
        <Button disabled={saving} onClick={() => void save()}>
          保存预算
        </Button>
      </div>
      {refused && <MessageLine id={errorId} msg={refused} className="mt-2" />}
    </div>
  );
}
