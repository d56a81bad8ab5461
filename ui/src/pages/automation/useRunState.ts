import { useEffect, useRef, useState } from "react";
import { api } from "../../api";

/**
 * Whether the task's run is in progress, wherever it was started (this
 * page, the tray, the scheduler, another window); `onEnd` is called when a
 * run of it ends, so the row reads its new status.
 */
export function useRunState(taskId: string, onEnd: () => void): boolean {
  const [running, setRunning] = useState(false);
  const ended = useRef(onEnd);
  useEffect(() => {
    ended.current = onEnd;
  }, [onEnd]);
  useEffect(
    () =>
      api.onAutomationRun((r) => {
        if (r.taskId !== taskId) return;
        const now = r.status === "running";
        setRunning(now);
        if (!now) ended.current();
      }),
    [taskId],
  );
  return running;
}
