import { Loader2, Wand2 } from "lucide-react";
import { useState } from "react";
import { api, type ProjectSummary } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { INPUT_CLASS } from "../../components/form";
import {
  TASK_TEMPLATES,
  projectLabel,
  templateQuestion,
  type TaskTemplate,
} from "../../lib/automation";
import { useAction } from "../../components/useAction";
import { errorText, success, type Message } from "../../lib/messages";

/** One-sentence task creation and the templates that cover every project. */
export function QuickCreateCard({
  projects,
  onMessage,
  onChanged,
}: {
  projects: readonly ProjectSummary[];
  onMessage: (msg: Message) => void;
  onChanged: () => void;
}) {
  const [text, setText] = useState("");
  const creator = useAction(onMessage);
  const creating = creator.pending;
  const [template, setTemplate] = useState<TaskTemplate | null>(null);
  const first = projects.at(0);

  const create = async () => {
    const sentence = text.trim();
    if (!sentence || !first || creating) return;
    await creator.run(async () => {
      const made = await api.nlCreateAutomation(first.id, sentence);
      onMessage(
        success(
          `已创建「${projectLabel(first)} · ${made.label}」任务（${made.cron}）`,
        ),
      );
      setText("");
      onChanged();
    });
  };

  // One project after the other; when one fails, the message says how far
  // it got, and the list shows what was saved.
  const applyTemplate = async (t: TaskTemplate) => {
    let done = 0;
    try {
      for (const p of projects) {
        await api.setAutomationTask(p.id, t.kind, t.cron, true, null);
        done++;
      }
    } catch (err) {
      if (done > 0) onChanged();
      throw done > 0
        ? `${errorText(err)}（已为 ${done} 个项目创建）`
        : errorText(err);
    }
    setTemplate(null);
    onMessage(success(`已为 ${done} 个项目创建「${t.label}」`));
    onChanged();
  };

  return (
    <Card title="一句话建任务">
      <div className="flex gap-2">
        <input
          aria-label="一句话建任务"
          className={INPUT_CLASS}
          placeholder="例如：每周一 9 点探测、每月 1 号生成报告、每周三体检官网"
          value={text}
          disabled={!first}
          readOnly={creating}
          aria-busy={creating || undefined}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) void create();
          }}
        />
        <Button
          variant="primary"
          className="shrink-0"
          disabled={!first}
          // Emptied by its own success while it holds the focus: it stays
          // focusable and does nothing, rather than losing the focus to the
          // template below, where Enter would create a task.
          aria-disabled={text.trim() === "" || undefined}
          busy={creating}
          onClick={() => void create()}
        >
          {creating ? (
            <Loader2 size={14} className="animate-spin" aria-hidden />
          ) : (
            <Wand2 size={14} aria-hidden />
          )}
          {creating ? "创建中…" : "创建"}
        </Button>
      </div>
      <p className="mt-1.5 text-xs text-slate-400">
        {first ? (
          <>
            为「
            <span
              className="inline-block max-w-60 truncate align-bottom"
              title={projectLabel(first)}
            >
              {projectLabel(first)}
            </span>
            」创建；句中写明任务（探测/体检/报告）和时间，识别不了时由辅助 AI
            理解。
          </>
        ) : (
          "还没有项目——先到「项目」页新建。"
        )}
      </p>
      <div className="mt-4 flex flex-wrap items-center gap-2">
        <span className="text-xs text-slate-500 dark:text-slate-400">
          模板（全部项目）：
        </span>
        {TASK_TEMPLATES.map((t) => (
          <Button
            key={t.label}
            className="px-2.5 py-1 text-xs"
            disabled={projects.length === 0}
            onClick={() => setTemplate(t)}
          >
            {t.label}
          </Button>
        ))}
      </div>
      {template && (
        <ConfirmDialog
          title="批量创建任务"
          message={templateQuestion(template, projects.length)}
          confirmLabel="创建"
          onConfirm={() => applyTemplate(template)}
          onCancel={() => setTemplate(null)}
        />
      )}
    </Card>
  );
}
