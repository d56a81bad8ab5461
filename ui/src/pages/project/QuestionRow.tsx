import { memo, useState } from "react";
import { api, type Question, type QuestionType } from "../../api";
import { rowName } from "../../lib/names";
import { Button } from "../../components/Button";
import { INPUT_BASE, SELECT_CLASS } from "../../components/form";
import { success, type Message } from "../../lib/messages";
import { QUESTION_TYPES, UNGROUPED } from "../../lib/questions";
import { QUESTION_TYPE_LABELS } from "../../lib/tables";

type RowProps = {
  question: Question;
  groups: readonly string[];
  /** Runs one change, reports its failure and reloads; resolves true on success. */
  run: (action: () => Promise<unknown>, done?: Message) => Promise<boolean>;
  /** The question's text being edited, or null; kept by the pool so that an
   * edit survives its row being scrolled out of a long list and drawn again. */
  editing: string | null;
  setEditing: (id: string, text: string | null) => void;
};

const sameQuestion = (a: Question, b: Question) =>
  a === b ||
  (a.id === b.id &&
    a.question === b.question &&
    a.questionType === b.questionType &&
    a.enabled === b.enabled &&
    a.group === b.group);

const sameList = (a: readonly string[], b: readonly string[]) =>
  a === b || (a.length === b.length && a.every((x, i) => x === b[i]));

/**
 * One question of the pool; every change goes to the back end and then
 * reloads. A reload reads every question anew, so a row is drawn again only
 * when its own question, the group list or the change runner differ: pausing
 * one question of thousands redraws that one row.
 */
export const QuestionRow = memo(
  QuestionRowView,
  (a, b) =>
    a.run === b.run &&
    a.editing === b.editing &&
    a.setEditing === b.setEditing &&
    sameQuestion(a.question, b.question) &&
    sameList(a.groups, b.groups),
);

function QuestionRowView({
  question: q,
  groups,
  run,
  editing,
  setEditing: setDraft,
}: RowProps) {
  const setEditing = (text: string | null) => setDraft(q.id, text);
  const [confirmDelete, setConfirmDelete] = useState(false);

  const rename = async () => {
    if (editing === null) return;
    if (await run(() => api.renameQuestion(q.id, editing))) setEditing(null);
  };

  return (
    <li
      data-question-id={q.id}
      className="flex flex-wrap items-center gap-2 border-b border-slate-100 py-2 last:border-0 dark:border-slate-800"
    >
      <select
        aria-label={rowName("问题类型", q.question)}
        className={`${SELECT_CLASS} py-1 text-xs`}
        value={q.questionType}
        onChange={(e) =>
          void run(() =>
            api.setQuestionType(q.id, e.target.value as QuestionType),
          )
        }
      >
        {QUESTION_TYPES.map((t) => (
          <option key={t} value={t}>
            {QUESTION_TYPE_LABELS[t]}
          </option>
        ))}
      </select>
      <select
        aria-label={rowName("分组", q.question)}
        className={`${SELECT_CLASS} max-w-32 py-1 text-xs`}
        value={q.group}
        onChange={(e) =>
          void run(() => api.setQuestionGroup(q.id, e.target.value))
        }
      >
        <option value={UNGROUPED}>未分组</option>
        {groups.map((g) => (
          <option key={g} value={g}>
            {g}
          </option>
        ))}
      </select>
      {editing === null ? (
        <span
          title={q.question}
          className={`line-clamp-3 min-w-0 flex-1 text-sm wrap-anywhere ${
            q.enabled ? "" : "text-slate-400 line-through"
          }`}
        >
          {q.question}
        </span>
      ) : (
        <input
          aria-label="编辑问题"
          autoFocus
          className={`${INPUT_BASE} min-w-0 flex-1`}
          value={editing}
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) void rename();
            if (e.key === "Escape") setEditing(null);
          }}
        />
      )}
      <span className="flex shrink-0 gap-1">
        {editing === null && (
          <Button
            variant="ghost"
            className="px-2 py-0.5 text-xs"
            aria-label={rowName("编辑", q.question)}
            onClick={() => setEditing(q.question)}
          >
            编辑
          </Button>
        )}
        <Button
          variant="ghost"
          className="px-2 py-0.5 text-xs"
          aria-label={rowName(q.enabled ? "暂停" : "恢复", q.question)}
          onClick={() =>
            void run(() => api.setQuestionEnabled(q.id, !q.enabled))
          }
        >
          {q.enabled ? "暂停" : "恢复"}
        </Button>
        {/* Two elements, not one relabelled: the confirming button takes
            the focus as it comes, and the focus move is what a screen
            reader speaks (a changed label on the focused button is not). */}
        {confirmDelete ? (
          <Button
            key="confirm"
            variant="danger"
            className="px-2 py-0.5 text-xs"
            autoFocus
            aria-label={rowName("确认删除", q.question)}
            onBlur={() => setConfirmDelete(false)}
            onClick={() =>
              void run(() => api.deleteQuestion(q.id), success("已删除该问题"))
            }
          >
            确认删除
          </Button>
        ) : (
          <Button
            key="delete"
            variant="ghost"
            className="px-2 py-0.5 text-xs text-rose-600 dark:text-rose-400"
            aria-label={rowName("删除", q.question)}
            onClick={() => setConfirmDelete(true)}
          >
            删除
          </Button>
        )}
      </span>
    </li>
  );
}
