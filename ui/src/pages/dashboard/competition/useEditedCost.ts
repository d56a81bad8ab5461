import { useEffect, useState } from "react";
import { api } from "../../../api";
import type { FactCheckPlan } from "../../../api";

/**
 * The estimate for the questions as edited: the plan's own figure while the
 * count is the planned one, else the same estimate for the new count (one
 * sample per question on every keyed platform). Undefined while it is worked
 * out.
 */
export function useEditedCost(
  plan: FactCheckPlan | null,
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
      // Deliberately quiet: without a fresh estimate the plan's own figure,
      // scaled to the number of questions, still gives the cost to confirm.
      const scaled =
        plan.estCost !== null && planned > 0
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
  if (own) return plan.estCost;
  return estimated?.count === count ? estimated.cost : undefined;
}
