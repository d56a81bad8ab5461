import { useEffect, useRef, useState } from "react";
import { api } from "../../api";

/**
 * Whether the task's run is in progress, wherever it was started (this
 * page, the tray, the scheduler, another window); `onEnd` is called when a
 * run of it ends, so the row reads its new status. `listed` is what the
 * task list said when it was read: a page that comes back in the middle of
 * a run learns of it there, not from the events it missed while away.
 */
export function useRunState(
  taskId: string,
  onEnd: () => void,
  listed = false,
): boolean {
  // What an event said, and the listed state it was said over: a newer list
  // (read after the run's end) takes over again.
  const [heard, setHeard] = useState<{ running: boolean; over: boolean }>({
    running: listed,
    over: listed,
  });
  const ended = useRef(onEnd);
  const listedRef = useRef(listed);
  useEffect(() => {
    ended.current = onEnd;
    listedRef.current = listed;
  }, [onEnd, listed]);
  useEffect(
    () =>
      api.onAutomationRun((r) => {
        if (r.taskId !== taskId) return;
        const now = r.status === "running";
        setHeard({ running: now, over: listedRef.current });
        if (!now) ended.current();
      }),
    [taskId],
  );
  return heard.over === listed ? heard.running : listed;
}
