import { useCallback, useEffect, useState } from "react";
import { api } from "../../api";
import { autostart } from "../../bridge";
import { Banner } from "../../components/Banner";
import { CHECKBOX_CLASS } from "../../components/form";
import { PageHeader } from "../../components/PageHeader";
import { Tabs } from "../../components/Tabs";
import { useCommand } from "../../components/useCommand";
import { noticeMessage } from "../../lib/automation";
import { runAction } from "../../lib/action";
import { success, type Message } from "../../lib/messages";
import { useProjectsStore } from "../../stores/projects";
import { BudgetCard } from "./BudgetCard";
import { CalendarTab } from "./CalendarTab";
import { QuickCreateCard } from "./QuickCreateCard";
import { TasksTab } from "./TasksTab";

type Tab = "tasks" | "calendar";

const TABS: readonly { id: Tab; label: string }[] = [
  { id: "tasks", label: "任务" },
  { id: "calendar", label: "日历" },
];

/** Scheduled work of every project: tasks, budget, calendar and history. */
export function AutomationPage() {
  const [msg, setMsg] = useState<Message | null>(null);
  const [tab, setTab] = useState<Tab>("tasks");
  const [tick, setTick] = useState(0);
  const reload = useCallback(() => setTick((t) => t + 1), []);
  const projects = useProjectsStore((s) => s.projects);
  const projectsLoaded = useProjectsStore((s) => s.loaded);

  // The tasks and the budget load together, and again after every change:
  // a run moves the month's spending as well as the task's last status.
  const tasks = useCommand(
    () => api.listAutomation(null).then((r) => r.tasks),
    [tick],
  );
  const budget = useCommand(() => api.getAutomationBudget(), [tick]);

  useEffect(
    () => api.onAutomationNotice((n) => setMsg(noticeMessage(n.message))),
    [],
  );

  const taskList = tasks.data ?? [];
  const calendarKey = JSON.stringify(
    taskList.map((t) => [t.id, t.cron, t.enabled]),
  );

  return (
    <>
      <PageHeader
        page="automation"
        title="自动化"
        line="定时执行探测/体检/内容检查/报告并记录历史。定时仅在应用运行期间触发；花费超预算自动跳过。"
        actions={<AutostartBox onError={setMsg} />}
      />
      <Banner msg={msg} onClear={() => setMsg(null)} />
      <div className="mb-5 grid gap-4 lg:grid-cols-[3fr_2fr]">
        <QuickCreateCard
          projects={projects}
          onMessage={setMsg}
          onChanged={reload}
        />
        <BudgetCard
          budget={budget}
          onMessage={setMsg}
          onSaved={() => {
            reload();
            setMsg(success("预算已保存"));
          }}
        />
      </div>
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="自动化视图">
        {tab === "tasks" ? (
          <TasksTab
            projects={projects}
            projectsLoaded={projectsLoaded}
            tasks={tasks}
            onMessage={setMsg}
            onChanged={reload}
          />
        ) : (
          <CalendarTab projects={projects} tasksKey={calendarKey} />
        )}
      </Tabs>
    </>
  );
}

/** Start at login; the box moves at once and goes back when the switch fails. */
function AutostartBox({ onError }: { onError: (msg: Message) => void }) {
  const [on, setOn] = useState<boolean | null>(null);

  useEffect(() => {
    let alive = true;
    autostart.isEnabled().then(
      (v) => alive && setOn(v),
      // Deliberately quiet: an unreadable state shows as off, and switching
      // it on still reports a failure.
      () => alive && setOn(false),
    );
    return () => {
      alive = false;
    };
  }, []);

  const change = async (next: boolean) => {
    setOn(next);
    const done = await runAction(
      () => (next ? autostart.enable() : autostart.disable()),
      { report: onError },
    );
    if (!done.ok) setOn(!next);
  };

  return (
    <label className="flex items-center gap-2 text-sm text-slate-600 dark:text-slate-300">
      <input
        type="checkbox"
        className={CHECKBOX_CLASS}
        checked={on ?? false}
        disabled={on === null}
        onChange={(e) => void change(e.target.checked)}
      />
      开机自启
    </label>
  );
}
