import { FileSpreadsheet, Plus, Sparkles, Trash2 } from "lucide-react";
import { memo, useCallback, useId, useMemo, useRef, useState } from "react";
import { api, type Project, type Question, type QuestionType } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Chip } from "../../components/Chip";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { INPUT_BASE, SELECT_CLASS } from "../../components/form";
import { VirtualList } from "../../components/VirtualList";
import type { Flash } from "../../components/useFlash";
import { useFocusOutcome } from "../../components/useFocusOutcome";
import { announceMessage } from "../../lib/announcer";
import { boundedName } from "../../lib/names";
import { runAction } from "../../lib/action";
import { info, success, type Message } from "../../lib/messages";
import {
  DEFAULT_GENERATE_COUNTS,
  QUESTION_TYPES,
  UNGROUPED,
  countBy,
  filterQuestions,
  storedGroupName,
  type PoolFilter,
} from "../../lib/questions";
import { QUESTION_TYPE_LABELS } from "../../lib/tables";
import { GenerateQuestionsDialog } from "./GenerateQuestionsDialog";
import { ImportExcelDialog } from "./ImportExcelDialog";
import { QuestionRow } from "./QuestionRow";

type PoolDialog = "generate" | "import" | "clear" | null;

const questionKey = (q: Question) => q.id;
/** A one-line question row, before it is measured. */
const ROW_ESTIMATE_PX = 50;

export function QuestionPool({
  project,
  questions,
  groups,
  reload,
  flash,
}: {
  project: Project;
  questions: readonly Question[];
  groups: readonly string[];
  reload: () => Promise<void>;
  flash: Flash;
}) {
  const [filter, setFilter] = useState<PoolFilter>({
    type: "all",
    group: "all",
    pausedOnly: false,
  });
  const [newGroup, setNewGroup] = useState<string | null>(null);
  const [dialog, setDialog] = useState<PoolDialog>(null);
  // The generation counts outlive the dialog, so a second batch starts
  // from the counts of the first.
  const [genCounts, setGenCounts] = useState(DEFAULT_GENERATE_COUNTS);

  const show = flash.show;
  // Kept across renders, so that typing or filtering leaves the rows as drawn.
  const run = useCallback(
    async (
      action: () => Promise<unknown>,
      done?: Message,
    ): Promise<boolean> => {
      const outcome = await runAction(
        async () => {
          await action();
          if (done) show(done);
        },
        { report: show },
      );
      await reload();
      return outcome.ok;
    },
    [show, reload],
  );

  const createGroup = async () => {
    const name = (newGroup ?? "").trim();
    // The back end keeps only the first characters of a long name: select and
    // name the group it really made.
    const stored = storedGroupName(name);
    await runAction(
      async () => {
        const created = await api.addQuestionGroup(project.id, name);
        if (created) {
          await reload();
          setFilter((f) => ({ ...f, group: stored }));
          flash.show(success(`分组「${stored}」已创建，可往里添加或暂停问题`));
          setNewGroup(null);
        } else {
          flash.show(info(`分组「${stored}」已存在`));
        }
      },
      { report: flash.show },
    );
  };

  const setGroupEnabled = (enabled: boolean) => {
    const group = filter.group === "none" ? null : filter.group;
    const label = group ?? "未分组";
    void run(async () => {
      const n = await api.setQuestionGroupEnabled(project.id, group, enabled);
      flash.show(
        success(`已${enabled ? "恢复" : "暂停"}「${label}」${n} 个问题`),
      );
    });
  };

  const { typeCounts, groupCounts, pausedCount } = useMemo(
    () => ({
      typeCounts: countBy(questions, (q) => q.questionType),
      groupCounts: countBy(questions, (q) => q.group),
      pausedCount: questions.filter((q) => !q.enabled).length,
    }),
    [questions],
  );
  const shown = useMemo(
    () => filterQuestions(questions, filter),
    [questions, filter],
  );
  // Edits in progress, by question id: a long pool draws only the rows in
  // view, so a row's own state would be lost when it is scrolled away.
  const [drafts, setDrafts] = useState<ReadonlyMap<string, string>>(
    () => new Map(),
  );
  const setDraft = useCallback((id: string, text: string | null) => {
    setDrafts((prev) => {
      if ((prev.get(id) ?? null) === text) return prev;
      const next = new Map(prev);
      if (text === null) next.delete(id);
      else next.set(id, text);
      return next;
    });
  }, []);
  const renderRow = useCallback(
    (q: Question) => (
      <QuestionRow
        key={q.id}
        question={q}
        groups={groups}
        run={run}
        editing={drafts.get(q.id) ?? null}
        setEditing={setDraft}
      />
    ),
    [groups, run, drafts, setDraft],
  );
  const namedGroup =
    filter.group !== "all" && filter.group !== "none" ? filter.group : null;

  return (
    <Card
      className="mb-5"
      data-testid="question-pool"
      title={`问题池（${questions.length}）`}
      actions={
        <>
          <Button variant="primary" onClick={() => setDialog("generate")}>
            <Sparkles size={14} aria-hidden />
            {questions.length === 0 ? "AI 生成问题" : "AI 添加问题"}
          </Button>
          <Button onClick={() => setDialog("import")}>
            <FileSpreadsheet size={14} aria-hidden />
            Excel 导入
          </Button>
          {questions.length > 0 && (
            <Button variant="ghost" onClick={() => setDialog("clear")}>
              <Trash2 size={14} aria-hidden />
              清空
            </Button>
          )}
        </>
      }
    >
      <AddQuestionForm projectId={project.id} groups={groups} run={run} />

      <div
        role="group"
        className="mb-2 flex flex-wrap items-center gap-1.5"
        aria-label="类型筛选"
      >
        <Chip
          active={filter.type === "all"}
          onClick={() => setFilter({ ...filter, type: "all" })}
        >
          全部 {questions.length}
        </Chip>
        {QUESTION_TYPES.map((t) => (
          <Chip
            key={t}
            active={filter.type === t}
            onClick={() => setFilter({ ...filter, type: t })}
          >
            {QUESTION_TYPE_LABELS[t]} {typeCounts[t] ?? 0}
          </Chip>
        ))}
      </div>
      <div className="mb-3 flex flex-wrap items-center gap-1.5">
        <span
          role="group"
          aria-label="分组筛选"
          className="flex flex-wrap items-center gap-1.5"
        >
          <Chip
            active={filter.group === "all"}
            onClick={() => setFilter({ ...filter, group: "all" })}
          >
            全部
          </Chip>
          <Chip
            active={filter.group === "none"}
            onClick={() => setFilter({ ...filter, group: "none" })}
          >
            未分组 {groupCounts[UNGROUPED] ?? 0}
          </Chip>
          {groups.map((g) => (
            <Chip
              key={g}
              active={filter.group === g}
              onClick={() => setFilter({ ...filter, group: g })}
            >
              {g} {groupCounts[g] ?? 0}
            </Chip>
          ))}
          {newGroup === null ? (
            <Chip onClick={() => setNewGroup("")}>+ 新建分组</Chip>
          ) : (
            <span className="flex items-center gap-1">
              <input
                aria-label="分组名"
                autoFocus
                className={`${INPUT_BASE} w-40 py-0.5 text-xs`}
                placeholder="输入分组名，回车创建"
                value={newGroup}
                onChange={(e) => setNewGroup(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !e.nativeEvent.isComposing)
                    void createGroup();
                  if (e.key === "Escape") setNewGroup(null);
                }}
              />
              <Button
                className="px-2 py-0.5 text-xs"
                onClick={() => void createGroup()}
              >
                创建
              </Button>
              <Button
                variant="ghost"
                className="px-2 py-0.5 text-xs"
                onClick={() => setNewGroup(null)}
              >
                取消
              </Button>
            </span>
          )}
        </span>
        <span className="ml-auto flex items-center gap-1.5">
          {filter.group !== "all" && (
            <>
              <Button
                variant="ghost"
                className="px-2 py-0.5 text-xs"
                onClick={() => setGroupEnabled(false)}
              >
                暂停本组
              </Button>
              <Button
                variant="ghost"
                className="px-2 py-0.5 text-xs"
                onClick={() => setGroupEnabled(true)}
              >
                恢复本组
              </Button>
            </>
          )}
          <Chip
            active={filter.pausedOnly}
            onClick={() =>
              setFilter({ ...filter, pausedOnly: !filter.pausedOnly })
            }
          >
            只看已暂停 {pausedCount}
          </Chip>
        </span>
      </div>

      {shown.length === 0 ? (
        <EmptyState
          text={
            questions.length === 0
              ? "问题池为空——点上方「AI 生成问题」快速填充"
              : "当前筛选条件下暂无问题"
          }
        />
      ) : (
        <VirtualList
          items={shown}
          keyOf={questionKey}
          render={renderRow}
          estimate={ROW_ESTIMATE_PX}
        />
      )}

      {dialog === "generate" && (
        <GenerateQuestionsDialog
          project={project}
          questions={questions}
          group={namedGroup}
          counts={genCounts}
          onCounts={setGenCounts}
          reload={reload}
          onClose={(msg) => {
            setDialog(null);
            if (msg) flash.show(msg);
            void reload();
          }}
        />
      )}
      {dialog === "import" && (
        <ImportExcelDialog
          projectId={project.id}
          onClose={() => {
            setDialog(null);
            void reload();
          }}
        />
      )}
      {dialog === "clear" && (
        <ConfirmDialog
          title="⚠ 清空问题池"
          message={`将删除当前项目的全部 ${questions.length} 个问题，此操作不可恢复。确定继续吗？`}
          confirmLabel="清空"
          danger
          onCancel={() => setDialog(null)}
          onConfirm={async () => {
            const n = await api.clearQuestions(project.id);
            setDialog(null);
            flash.show(success(`已清空 ${n} 个问题`));
            await reload();
          }}
        />
      )}
    </Card>
  );
}

/**
 * The field that adds a question, with its type and group. What is typed
 * stays in the field until it is added: a key redraws neither this form nor
 * the pool of thousands of questions around it.
 */
const AddQuestionForm = memo(function AddQuestionForm({
  projectId,
  groups,
  run,
}: {
  projectId: string;
  groups: readonly string[];
  run: (action: () => Promise<unknown>) => Promise<boolean>;
}) {
  const [addType, setAddType] = useState<QuestionType>("category");
  const [addGroup, setAddGroup] = useState("");
  const groupListId = useId();
  // What the last Enter added, told as the field's description: the field
  // is given the focus again with it, which a screen reader speaks.
  const [added, setAdded] = useState<Message | null>(null);
  const addedId = useId();
  // The question typed is read when it is added: a key draws nothing.
  const textField = useRef<HTMLInputElement>(null);
  useFocusOutcome(added, textField);

  const add = async () => {
    const field = textField.current;
    const text = field?.value.trim() ?? "";
    if (!field || !text) return;
    const group = addGroup.trim();
    if (
      await run(() =>
        api.addQuestion(projectId, text, addType, group === "" ? null : group),
      )
    ) {
      field.value = "";
      const done = success(`已添加问题：${boundedName(text)}`);
      announceMessage(done);
      setAdded(done);
    }
  };

  return (
    <div className="mb-3 flex flex-wrap items-center gap-2">
      <select
        aria-label="新问题类型"
        className={SELECT_CLASS}
        value={addType}
        onChange={(e) => setAddType(e.target.value as QuestionType)}
      >
        {QUESTION_TYPES.map((t) => (
          <option key={t} value={t}>
            {QUESTION_TYPE_LABELS[t]}
          </option>
        ))}
      </select>
      <input
        aria-label="新问题分组"
        list={groupListId}
        className={`${INPUT_BASE} w-32`}
        placeholder="未分组"
        value={addGroup}
        onChange={(e) => setAddGroup(e.target.value)}
      />
      <datalist id={groupListId}>
        {groups.map((g) => (
          <option key={g} value={g} />
        ))}
      </datalist>
      <input
        aria-label="新问题"
        className={`${INPUT_BASE} min-w-48 flex-1`}
        placeholder="手动添加问题，回车确认"
        ref={textField}
        aria-describedby={added ? addedId : undefined}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) void add();
        }}
      />
      <Button onClick={() => void add()}>
        <Plus size={14} aria-hidden />
        添加
      </Button>
      {added && (
        <p id={addedId} className="sr-only">
          {added.text}
        </p>
      )}
    </div>
  );
});
