import { api } from "../../api";
import { PanelState } from "../../components/PanelState";
import { useCommand } from "../../components/useCommand";
import { dateTime, runStatusLabel } from "../../lib/automation";

const STATUS_STYLES: Record<string, string> = {
  success: "text-emerald-600 dark:text-emerald-400",
  failed: "text-rose-600 dark:text-rose-400",
  running: "text-primary",
};

/** The task's latest runs, newest first; reloads when `version` changes. */
export function RunHistory({
  label,
  taskId,
  version,
}: {
  /** Names the list: "执行记录" and the task. */
  label: string;
  taskId: string;
  version: string;
}) {
  const runs = useCommand(
    () => api.listAutomationRuns(taskId, 20),
    [taskId, version],
  );
  const list = runs.data ?? [];
  return (
    <div className="mt-2 rounded-lg bg-slate-50 px-3 py-1 dark:bg-slate-800/50">
      <PanelState
        loading={runs.loading}
        error={runs.error}
        empty={list.length === 0}
        emptyText="还没有执行记录"
      >
        <ul
          aria-label={label}
          className="divide-y divide-slate-200/70 text-xs dark:divide-slate-700/60"
        >
          {list.map((r) => (
            <li key={r.id} className="flex items-start gap-3 py-1.5">
              <span
                className={`w-16 shrink-0 font-medium ${STATUS_STYLES[r.status] ?? "text-amber-600 dark:text-amber-400"}`}
              >
                {runStatusLabel(r.status)}
              </span>
              <span className="min-w-0 flex-1 break-words text-slate-600 dark:text-slate-300">
                {r.summary}
              </span>
              {typeof r.cost === "number" && r.cost > 0 && (
                <span className="shrink-0 tabular-nums text-slate-500">
                  ¥{r.cost.toFixed(3)}
                </span>
              )}
              <span className="shrink-0 tabular-nums text-slate-400">
                {dateTime(r.startedAt)}
              </span>
            </li>
          ))}
        </ul>
      </PanelState>
    </div>
  );
}
