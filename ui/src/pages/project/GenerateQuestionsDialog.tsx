import { Loader2 } from "lucide-react";
import { useState } from "react";
import {
  api,
  type GeneratedQuestions,
  type Project,
  type Question,
  type QuestionType,
} from "../../api";
import { Button } from "../../components/Button";
import { INPUT_BASE } from "../../components/form";
import { MessageLine } from "../../components/MessageLine";
import { Modal } from "../../components/Modal";
import { runAction } from "../../lib/action";
import {
  failure,
  failureMessage,
  isCancelled,
  success,
  warning,
  type Message,
} from "../../lib/messages";
import {
  GENERATE_MAX_PER_TYPE,
  QUESTION_TYPES,
  clampCount,
} from "../../lib/questions";
import { QUESTION_TYPE_LABELS } from "../../lib/tables";
import { useCancellableGeneration } from "../../lib/useCancellableGeneration";

const TYPE_DESCRIPTIONS: Readonly<Record<QuestionType, string>> = {
  category:
    "不提任何品牌、只描述需求——衡量 AI 会不会主动推荐你，是 GEO 的核心指标",
  brand: "问题里直接出现品牌名——衡量已经知道品牌的人从 AI 那里听到什么",
  competitor: "问题里出现竞品名——对比或找替代时你是否被提及（需先配置竞品）",
};

type Phase =
  | { kind: "config"; error: Message | null }
  | { kind: "running" }
  | { kind: "done"; result: GeneratedQuestions };

/**
 * Lets a model write questions for the pool. Ends by calling onClose with
 * the page message to show, if any.
 */
export function GenerateQuestionsDialog({
  project,
  questions,
  group,
  counts,
  onCounts,
  reload,
  onClose,
}: {
  project: Project;
  questions: readonly Question[];
  /** The group the new questions go into; none for ungrouped. */
  group: string | null;
  counts: Readonly<Record<QuestionType, number>>;
  onCounts: (counts: Record<QuestionType, number>) => void;
  reload: () => Promise<void>;
  onClose: (msg?: Message) => void;
}) {
  const [phase, setPhase] = useState<Phase>({ kind: "config", error: null });
  const generation = useCancellableGeneration();
  const hasCompetitors = project.competitors.length > 0;
  const usable = (t: QuestionType) => t !== "competitor" || hasCompetitors;

  const start = async () => {
    if (!project.brandName.trim()) {
      setPhase({ kind: "config", error: failure("请先编辑项目填写品牌名") });
      return;
    }
    const spec = QUESTION_TYPES.filter((t) => usable(t) && counts[t] > 0).map(
      (t) => ({ type: t, count: counts[t] }),
    );
    if (spec.length === 0) {
      setPhase({ kind: "config", error: failure("请至少给一个类型设置数量") });
      return;
    }
    setPhase({ kind: "running" });
    await runAction(
      async () => {
        const result = await generation.run((taskId) =>
          api.aiGenerateQuestions({
            projectId: project.id,
            spec,
            avoid: questions.map((q) => q.question),
            group,
            taskId,
          }),
        );
        setPhase({ kind: "done", result });
        await reload();
      },
      {
        report: onClose,
        describe: (err) =>
          isCancelled(err) ? success("已取消 AI 生成") : failureMessage(err),
      },
    );
  };

  if (phase.kind === "running") {
    return (
      <Modal
        title="AI 生成问题"
        footer={
          <Button
            onClick={generation.cancel}
            disabled={generation.running?.cancelling ?? false}
          >
            取消
          </Button>
        }
      >
        <p className="flex items-center gap-2 font-medium">
          <Loader2
            size={16}
            className="animate-spin text-primary"
            aria-hidden
          />
          整理品牌信息…
          <span className="text-xs font-normal text-slate-400 tabular-nums">
            已用时 {generation.running?.elapsed ?? 0} 秒
          </span>
        </p>
        <p className="mt-3 text-slate-500 dark:text-slate-400">
          流程：整理品牌信息 → 调用辅助 AI 生成（约 1–3 分钟）→
          查重入库。不想等可点下方「取消」，已产生的费用不退。
        </p>
      </Modal>
    );
  }

  if (phase.kind === "done") {
    const r = phase.result;
    return (
      <Modal
        title="AI 生成问题"
        onEscape={() => onClose()}
        footer={
          <>
            <Button onClick={() => void start()}>再生成一批</Button>
            <Button variant="primary" onClick={() => onClose()}>
              完成
            </Button>
          </>
        }
      >
        <MessageLine
          steady
          msg={success(`已生成 ${r.questions.length} 个问题并加入问题池`)}
        />
        <p className="mt-2 text-xs text-slate-500 dark:text-slate-400">
          由 {r.providerName} {r.model}{" "}
          生成（自动避开已有问题，按类型校验后入库）
        </p>
        {r.warnings.map((w) => (
          <MessageLine key={w} msg={warning(w)} steady className="mt-2" />
        ))}
      </Modal>
    );
  }

  return (
    <Modal
      title="AI 生成问题 · 选择类型与数量"
      onClose={() => onClose()}
      footer={
        <>
          <Button onClick={() => onClose()}>取消</Button>
          <Button variant="primary" onClick={() => void start()}>
            开始生成
          </Button>
        </>
      }
    >
      <ul className="space-y-3">
        {QUESTION_TYPES.map((t) => (
          <li key={t} className="flex items-start gap-3">
            <input
              type="number"
              min={0}
              max={GENERATE_MAX_PER_TYPE}
              aria-label={`${QUESTION_TYPE_LABELS[t]}数量`}
              className={`${INPUT_BASE} w-20`}
              disabled={!usable(t)}
              value={usable(t) ? counts[t] : 0}
              onChange={(e) =>
                onCounts({ ...counts, [t]: clampCount(e.target.value) })
              }
            />
            <div className="min-w-0">
              <p className="font-medium">{QUESTION_TYPE_LABELS[t]}</p>
              <p className="text-xs text-slate-500 dark:text-slate-400">
                {TYPE_DESCRIPTIONS[t]}
              </p>
              {!usable(t) && (
                <MessageLine
                  steady
                  className="mt-1"
                  msg={warning(
                    "项目尚未配置竞品——先「编辑项目」填写竞品后此类型才可生成",
                  )}
                />
              )}
            </div>
          </li>
        ))}
      </ul>
      {phase.error && <MessageLine msg={phase.error} className="mt-4" />}
    </Modal>
  );
}
