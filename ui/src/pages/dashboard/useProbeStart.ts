import { useCallback, useEffect, useRef, useState } from "react";
import { api, type PlatformCard } from "../../api";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import {
  failure,
  failureMessage,
  isCancelled,
  success,
  type Message,
} from "../../lib/messages";
import { PROBE_SAMPLES, probeResultMessage } from "../../lib/probePlan";
import { platformName } from "../../lib/tables";
import { newTaskId } from "../../lib/taskId";
import { enqueueAnalysis } from "../../stores/analysisQueue";
import { useProbeStore } from "../../stores/probe";
import { useToastStore } from "../../stores/toast";
import type { CostPlan } from "./CostDialog";

/**
 * The dashboard's probe: checks, the cost plan for the dialog, and the run.
 * A run outlives the page that started it; when the page is gone by the
 * time it ends, its outcome goes to the toast instead of the banner.
 */
export function useProbeStart(
  projectId: string,
  banner: (msg: Message) => void,
) {
  const [plan, setPlan] = useState<CostPlan | null>(null);
  const preparing = useAction(banner);
  // The report of the last finished run, so that the page can keep it readable.
  const outcome = useRef<Message | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /** Whether `msg` is the report of a probe that ran to its end. */
  const isOutcome = useCallback(
    (msg: Message | null) => msg !== null && msg === outcome.current,
    [],
  );

  const report = (msg: Message) => {
    if (mounted.current) banner(msg);
    else useToastStore.getState().show(msg);
  };

  const prepare = () =>
    preparing.run(async () => {
      const questions = (await api.listQuestions(projectId))
        .filter((q) => q.enabled)
        .map((q) => q.question);
      if (questions.length === 0) {
        banner(failure("问题池为空或未启用任何问题（到「项目」页配置）"));
        return;
      }
      const keyed = (await api.getProviderConfigs()).filter((c) => c.hasKey);
      if (keyed.length === 0) {
        banner(
          failure(
            "尚未配置平台 key（到「设置」页配置豆包/通义/Kimi/智谱/元宝/DeepSeek）",
          ),
        );
        return;
      }
      // The catalog gives the order of the cards and the model used when
      // none is stored; the dialog still works without it, so a failed read
      // is deliberately not told.
      const catalog: PlatformCard[] = await api.catalog().catch(() => []);
      const order = (id: string) => {
        const i = catalog.findIndex((c) => c.id === id);
        return i < 0 ? catalog.length : i;
      };
      keyed.sort((a, b) => order(a.provider) - order(b.provider));
      const estimate = await api.estimateCost(
        keyed.map((c) => c.provider),
        questions.length,
        PROBE_SAMPLES,
      );
      setPlan({
        questions,
        platforms: keyed.map((c) => ({
          id: c.provider,
          name: platformName(c.provider),
          model:
            c.model ||
            catalog.find((p) => p.id === c.provider)?.defaultModel ||
            "",
          cost:
            estimate.lines.find((l) => l.platformId === c.provider)?.estCost ??
            null,
        })),
      });
    });

  const run = async (platformIds: string[]) => {
    if (!plan) return;
    const { questions } = plan;
    setPlan(null);
    const taskId = newTaskId();
    const probe = useProbeStore.getState();
    probe.start(taskId, projectId);
    const done = await runAction(
      () =>
        api.startProbeRun({
          projectId,
          platformIds,
          questions,
          sampleCount: PROBE_SAMPLES,
          taskId,
        }),
      {
        report,
        describe: (err) =>
          isCancelled(err) ? success("已取消探测") : failureMessage(err),
      },
    );
    if (!done.ok) {
      useProbeStore.getState().finish();
      return;
    }
    outcome.current = probeResultMessage(done.value);
    report(outcome.current);
    useProbeStore.getState().endRun(taskId);
    void enqueueAnalysis();
  };

  return {
    plan,
    preparing: preparing.pending,
    prepare,
    run,
    dismiss: () => setPlan(null),
    isOutcome,
  };
}
