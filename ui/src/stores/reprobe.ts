import { api } from "../api";
import { runAction } from "../lib/action";
import { errorText, failure, isCancelled, success } from "../lib/messages";
import { newTaskId } from "../lib/taskId";
import { enqueueAnalysis } from "./analysisQueue";
import { useProbeStore } from "./probe";
import { useProjectsStore } from "./projects";
import { useToastStore } from "./toast";

export const REPROBE_SAMPLES = 3;

let busy = false;

/**
 * Runs the active project's enabled questions again on one platform, for a
 * platform that paused on rate limits once its quota is back. One at a time.
 */
export async function reprobePlatform(platform: string): Promise<void> {
  if (busy) return;
  busy = true;
  await runAction(
    async () => {
      const projectId = useProjectsStore.getState().activeId;
      const questions = (await api.listQuestions(projectId))
        .filter((q) => q.enabled)
        .map((q) => q.question);
      if (questions.length === 0) throw "问题池为空（到「项目」页配置）";
      const taskId = newTaskId();
      useProbeStore.getState().start(taskId, projectId);
      await api.startProbeRun({
        projectId,
        platformIds: [platform],
        questions,
        sampleCount: REPROBE_SAMPLES,
        taskId,
      });
      useProbeStore.getState().endRun(taskId);
      void enqueueAnalysis();
    },
    {
      report: useToastStore.getState().show,
      describe: (err) =>
        isCancelled(err)
          ? success("已取消重新探测")
          : failure(`重新探测失败：${errorText(err)}`),
    },
  );
  // Done or not, the dialog of this run closes; a failure has been told.
  useProbeStore.getState().finish();
  busy = false;
}
