import { useState } from "react";
import { Button } from "../../components/Button";
import { CHECKBOX_CLASS } from "../../components/form";
import { Modal } from "../../components/Modal";
import { PROBE_SAMPLES, durationText, yuan3 } from "../../lib/probePlan";

export interface CostLineView {
  id: string;
  name: string;
  model: string;
  cost: number | null;
}

export interface CostPlan {
  questions: string[];
  platforms: CostLineView[];
}

/** "确认探测费用": what a probe of the enabled questions would cost, per keyed platform. */
export function CostDialog({
  plan,
  onCancel,
  onConfirm,
}: {
  plan: CostPlan;
  onCancel: () => void;
  onConfirm: (platformIds: string[]) => void;
}) {
  const [ticked, setTicked] = useState<ReadonlySet<string>>(
    () => new Set(plan.platforms.map((p) => p.id)),
  );
  const n = plan.questions.length;
  const total = plan.platforms
    .filter((p) => ticked.has(p.id))
    .reduce((sum, p) => sum + (p.cost ?? 0), 0);

  const toggle = (id: string, on: boolean) =>
    setTicked((prev) => {
      const next = new Set(prev);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  return (
    <Modal
      title="确认探测费用"
      onClose={onCancel}
      footer={
        <>
          <Button onClick={onCancel}>取消</Button>
          <Button
            variant="primary"
            disabled={ticked.size === 0}
            onClick={() =>
              onConfirm(
                plan.platforms.filter((p) => ticked.has(p.id)).map((p) => p.id),
              )
            }
          >
            开始探测
          </Button>
        </>
      }
    >
      <p className="text-slate-600 dark:text-slate-300">
        {n} 题 × {PROBE_SAMPLES} 次采样 = 每平台 {n * PROBE_SAMPLES}{" "}
        次调用。勾选本次要探测的平台（默认全选，各平台并行执行）。
      </p>
      <ul role="list" className="mt-3 space-y-1.5">
        {plan.platforms.map((p) => (
          <li key={p.id} data-platform={p.id}>
            <label className="flex items-center gap-2 rounded-lg px-2 py-1.5 ring-1 ring-slate-100 dark:ring-slate-800">
              <input
                type="checkbox"
                className={CHECKBOX_CLASS}
                checked={ticked.has(p.id)}
                onChange={(e) => toggle(p.id, e.target.checked)}
              />
              <span className="font-medium">{p.name}</span>
              <span className="min-w-0 flex-1 truncate text-xs text-slate-400">
                {p.model}
              </span>
              <span className="tabular-nums">{yuan3(p.cost)}</span>
            </label>
          </li>
        ))}
      </ul>
      <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
        <dt className="text-slate-500">合计</dt>
        <dd className="font-semibold tabular-nums" data-testid="cost-total">
          {yuan3(total)}
        </dd>
        <dt className="text-slate-500">预计时长（各平台并行执行）</dt>
        <dd>{durationText(n)}</dd>
      </dl>
    </Modal>
  );
}
