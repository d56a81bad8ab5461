import { ChevronDown, ChevronRight, Loader2, Play, Plus } from "lucide-react";
import { useId, useRef, useState } from "react";
import {
  api,
  AutomationKind,
  type AutomationTaskView,
  type ProjectSummary,
} from "../../api";
import { busyProps } from "../../components/busy";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import {
  CHECKBOX_CLASS,
  INPUT_BASE,
  SELECT_CLASS,
} from "../../components/form";
import { PanelState } from "../../components/PanelState";
import type { Loaded } from "../../components/useCommand";
import {
  CUSTOM_PRESET_LABEL,
  DEFAULT_TASK_CRON,
  SCHEDULE_PRESETS,
  TASK_KINDS,
  auditUrlOf,
  auditUrlToSend,
  monthDayTime,
  normalizeCron,
  presetOf,
  projectLabel,
  runOutcomeMessage,
  runStatusLabel,
  yuan,
  type TaskKindInfo,
} from "../../lib/automation";
import { useAction } from "../../components/useAction";
import { useFocusOutcome } from "../../components/useFocusOutcome";
import { success, type Message } from "../../lib/messages";
import { boundedName } from "../../lib/names";
import { BlurField } from "./BlurField";
import { RunHistory } from "./RunHistory";
import { useRunState } from "./useRunState";

interface RowProps {
  onMessage: (msg: Message) => void;
  onChanged: () => void;
}

/** Every project with its three task rows, tasks or not. */
export function TasksTab({
  projects,
  projectsLoaded,
  tasks,
  onMessage,
  onChanged,
}: {
  projects: readonly ProjectSummary[];
  projectsLoaded: boolean;
  tasks: Loaded<AutomationTaskView[]>;
} & RowProps) {
  const list = tasks.data ?? [];
  return (
    <PanelState
      loading={tasks.loading || !projectsLoaded}
      error={tasks.error}
      empty={tasks.data === null || projects.length === 0}
      emptyText="还没有项目——先到「项目」页新建，再回来安排任务"
    >
      <div className="space-y-4">
        {projects.map((p) => (
          <Card
            key={p.id}
            data-testid={`automation-project-${p.id}`}
            title={projectLabel(p)}
          >
            <ul className="divide-y divide-slate-100 dark:divide-slate-800">
              {TASK_KINDS.map((k) => {
                const task = list.find(
                  (t) => t.projectId === p.id && t.kind === k.kind,
                );
                const name = taskName(p, k);
                return (
                  <li key={k.kind} data-kind={k.kind} className="py-3">
                    {task ? (
                      <TaskRow
                        info={k}
                        name={name}
                        task={task}
                        version={tasks.version}
                        latestLoad={tasks.started}
                        {...{ onMessage, onChanged }}
                      />
                    ) : (
                      <MissingTaskRow
                        info={k}
                        name={name}
                        projectId={p.id}
                        {...{ onMessage, onChanged }}
                      />
                    )}
                  </li>
                );
              })}
            </ul>
          </Card>
        ))}
      </div>
    </PanelState>
  );
}

function KindTitle({ info }: { info: TaskKindInfo }) {
  return (
    <span className="text-sm font-medium" title={info.tip}>
      {info.label}
    </span>
  );
}

/**
 * A task's name in its controls' names: the project (its name may be of
 * any length, so bounded) and the kind, so that a screen reader's list of
 * controls tells the rows apart.
 */
function taskName(p: ProjectSummary, k: TaskKindInfo): string {
  return `${boundedName(projectLabel(p), 30)} · ${k.label}`;
}

function MissingTaskRow({
  info,
  name,
  projectId,
  onMessage,
  onChanged,
}: { info: TaskKindInfo; name: string; projectId: string } & RowProps) {
  const creating = useAction(onMessage);
  const busy = creating.pending;
  const create = () =>
    creating.run(async () => {
      await api.setAutomationTask(
        projectId,
        info.kind,
        DEFAULT_TASK_CRON,
        true,
        null,
      );
      onMessage(success(`已创建${info.label}任务`));
      onChanged();
    });
  return (
    <div className="flex flex-wrap items-center justify-between gap-2">
      <div className="min-w-0">
        <KindTitle info={info} />
        <p className="text-xs text-slate-400">{info.tip}</p>
      </div>
      <Button
        className="px-2.5 py-1 text-xs"
        aria-label={`创建任务：${name}`}
        busy={busy}
        onClick={() => void create()}
      >
        <Plus size={12} aria-hidden />
        创建任务
      </Button>
    </div>
  );
}

const CUSTOM = "custom";

/**
 * A task, as read by the list's load number `version`; `latestLoad` gives
 * the number of the latest load started, so that the fields can tell a list
 * read before their save from one read after it.
 */
function TaskRow({
  info,
  name,
  task,
  version,
  latestLoad,
  onMessage,
  onChanged,
}: {
  info: TaskKindInfo;
  name: string;
  task: AutomationTaskView;
  version: number;
  latestLoad: () => number;
} & RowProps) {
  const saver = useAction(onMessage);
  const saving = saver.pending;
  // How the last 运行 ended, also kept for the button's description.
  const [ran, setRan] = useState<Message | null>(null);
  const runner = useAction((msg) => {
    setRan(msg);
    onMessage(msg);
  });
  const running =
    useRunState(task.id, onChanged, task.running) || runner.pending;
  // As the user's run starts and as it ends, 运行 is drawn anew (its key)
  // and the new button takes the focus, so that its changed name, and then
  // the outcome in its description, are spoken: a screen reader says
  // nothing of a label changed under the focus, nor of a button focused
  // again. A scheduled run only relabels it, leaving the focus alone.
  const runButton = useRef<HTMLButtonElement>(null);
  const ranId = useId();
  useFocusOutcome(runner.pending ? RUN_STARTED : ran, runButton);
  const [customMode, setCustomMode] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const preset = presetOf(task.cron);
  const showCustom = customMode || preset === null;
  const storedUrl = task.url;

  // Every change sends the whole task; an audit task keeps its stored
  // address unless the address itself is what changed.
  const save = async (
    change: { cron?: string; enabled?: boolean; url?: string },
    then?: () => void,
  ): Promise<boolean> => {
    const done = await saver.run(async () => {
      const url =
        info.kind !== AutomationKind.Audit
          ? null
          : change.url !== undefined
            ? change.url
            : typeof storedUrl === "string"
              ? storedUrl
              : null;
      await api.setAutomationTask(
        task.projectId,
        task.kind,
        change.cron ?? task.cron,
        change.enabled ?? task.enabled,
        url,
      );
      then?.();
      onChanged();
    });
    return done.ok;
  };

  const run = async () => {
    setRan(null);
    await runner.run(async () => {
      const outcome = await api.runAutomationNow(task.id);
      const msg = runOutcomeMessage(outcome.status, outcome.summary);
      setRan(msg);
      onMessage(msg);
    });
    // Even a failed run may have been recorded.
    onChanged();
  };

  return (
    <div data-testid={`task-${task.id}`}>
      <div className="flex flex-wrap items-center gap-x-4 gap-y-2">
        <div className="w-44 min-w-0">
          <KindTitle info={info} />
          <p className="text-xs text-slate-500 dark:text-slate-400">
            <span data-testid="task-status">
              {task.lastStatus ? runStatusLabel(task.lastStatus) : "未运行过"}
            </span>
            {" · 上次："}
            {task.lastRunAt ? monthDayTime(task.lastRunAt) : "从未运行"}
          </p>
          {task.enabled && (
            <p className="text-xs text-slate-400 tabular-nums">
              预估 ¥{yuan(task.estPerRun, 3)}/次 × {task.runsPerMonth} 次/月
            </p>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <select
            aria-label={`执行计划：${name}`}
            className={SELECT_CLASS}
            {...busyProps(saving)}
            value={showCustom ? CUSTOM : (preset?.cron ?? CUSTOM)}
            onChange={(e) => {
              // Arrow keys choose without a click: the choice made while
              // the last one saves is put back.
              if (saving) return;
              const v = e.target.value;
              if (v === CUSTOM) {
                setCustomMode(true);
              } else {
                void save({ cron: v }, () => setCustomMode(false));
              }
            }}
          >
            {SCHEDULE_PRESETS.map((p) => (
              <option key={p.cron} value={p.cron}>
                {p.label}
              </option>
            ))}
            <option value={CUSTOM}>{CUSTOM_PRESET_LABEL}</option>
          </select>
          {showCustom && (
            <CronField
              cron={task.cron}
              version={version}
              latestLoad={latestLoad}
              label={`自定义 cron：${name}`}
              disabled={saving}
              onSave={(cron) => save({ cron }, () => setCustomMode(false))}
            />
          )}
          <label className="flex items-center gap-1.5 text-sm">
            <input
              type="checkbox"
              className={CHECKBOX_CLASS}
              aria-label={`启用：${name}`}
              checked={task.enabled}
              onChange={(e) => void save({ enabled: e.target.checked })}
              {...busyProps(saving)}
            />
            启用
          </label>
          <Button
            key={runner.pending ? "started" : "idle"}
            ref={runButton}
            className="px-2.5 py-1 text-xs"
            aria-label={`${running ? "运行中…" : "运行"}：${name}`}
            aria-describedby={!running && ran ? ranId : undefined}
            busy={running}
            onClick={() => void run()}
          >
            {running ? (
              <Loader2 size={12} className="animate-spin" aria-hidden />
            ) : (
              <Play size={12} aria-hidden />
            )}
            {running ? "运行中…" : "运行"}
          </Button>
          {!running && ran && (
            <span id={ranId} className="sr-only">
              {ran.text}
            </span>
          )}
          <Button
            variant="ghost"
            className="px-2 py-1 text-xs"
            aria-label={`执行记录：${name}`}
            aria-expanded={historyOpen}
            onClick={() => setHistoryOpen((o) => !o)}
          >
            {historyOpen ? (
              <ChevronDown size={12} aria-hidden />
            ) : (
              <ChevronRight size={12} aria-hidden />
            )}
            执行记录
          </Button>
        </div>
      </div>
      {info.kind === AutomationKind.Audit && (
        <UrlField
          label={`体检 URL：${name}`}
          url={auditUrlOf(storedUrl)}
          version={version}
          latestLoad={latestLoad}
          disabled={saving}
          onSave={(url) => save({ url })}
        />
      )}
      {historyOpen && (
        <RunHistory
          label={`执行记录：${name}`}
          taskId={task.id}
          version={`${task.lastRunAt ?? ""}:${task.lastStatus}:${running}`}
        />
      )}
    </div>
  );
}

/** The cron text of a custom schedule, saved when the field is left changed. */
function CronField({
  cron,
  version,
  latestLoad,
  label,
  disabled,
  onSave,
}: {
  cron: string;
  version: number;
  latestLoad: () => number;
  label: string;
  disabled: boolean;
  onSave: (cron: string) => Promise<boolean>;
}) {
  return (
    <BlurField
      version={version}
      latestLoad={latestLoad}
      aria-label={label}
      className={`${INPUT_BASE} w-40 font-mono text-xs`}
      placeholder="秒 分 时 日 月 周"
      title="秒 分 时 日 月 周"
      value={cron}
      disabled={disabled}
      normalize={normalizeCron}
      onCommit={(next) => (next === "" ? false : onSave(next))}
    />
  );
}

/** The audit task's address, saved when the field is left changed. */
function UrlField({
  label,
  url,
  version,
  latestLoad,
  disabled,
  onSave,
}: {
  label: string;
  url: string;
  version: number;
  latestLoad: () => number;
  disabled: boolean;
  onSave: (url: string) => Promise<boolean>;
}) {
  return (
    <BlurField
      version={version}
      latestLoad={latestLoad}
      aria-label={label}
      className={`${INPUT_BASE} mt-2 w-full max-w-md`}
      placeholder="体检 URL（留空 = 项目官网）"
      value={url}
      disabled={disabled}
      normalize={auditUrlToSend}
      onCommit={onSave}
    />
  );
}

/** What 运行's focus is given again for as its run starts. */
const RUN_STARTED = "运行中";
