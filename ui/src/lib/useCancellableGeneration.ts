import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { useToastStore } from "../stores/toast";
import { runAction } from "./action";
import { newTaskId } from "./taskId";

/** A generation in flight, as its dialog shows it. */
export interface RunningGeneration {
  taskId: string;
  /** The cancel button was pressed; the generation ends with its cancellation text. */
  cancelling: boolean;
  /** Whole seconds since the generation started. */
  elapsed: number;
}

/**
 * The one way a dialog runs a model generation that the user can cancel:
 * `run` gives the work a fresh task id and tracks it until it settles,
 * `cancel` asks the back end to stop it (the work then rejects with the
 * cancellation text, which the dialog turns into its message). A refused
 * cancel is told in the toast, above the dialog, and the button comes back:
 * the generation goes on.
 */
export function useCancellableGeneration() {
  const [running, setRunning] = useState<RunningGeneration | null>(null);
  const current = useRef<RunningGeneration | null>(null);
  const taskKey = running === null ? null : running.taskId;

  const update = useCallback((next: RunningGeneration | null) => {
    current.current = next;
    setRunning(next);
  }, []);

  useEffect(() => {
    if (taskKey === null) return;
    const since = Date.now();
    const t = setInterval(() => {
      const r = current.current;
      if (r === null) return;
      update({ ...r, elapsed: Math.floor((Date.now() - since) / 1000) });
    }, 1000);
    return () => clearInterval(t);
  }, [taskKey, update]);

  const run = useCallback(
    async <T>(work: (taskId: string) => Promise<T>): Promise<T> => {
      const taskId = newTaskId();
      update({ taskId, cancelling: false, elapsed: 0 });
      try {
        return await work(taskId);
      } finally {
        if (current.current?.taskId === taskId) update(null);
      }
    },
    [update],
  );

  const cancel = useCallback(() => {
    const r = current.current;
    if (r === null || r.cancelling) return;
    update({ ...r, cancelling: true });
    void runAction(() => api.aiGenerateCancel(r.taskId), {
      report: useToastStore.getState().show,
    }).then((done) => {
      const now = current.current;
      if (!done.ok && now?.taskId === r.taskId)
        update({ ...now, cancelling: false });
    });
  }, [update]);

  return { running, run, cancel };
}
