import { FileText, Loader2 } from "lucide-react";
import { useState } from "react";
import {
  api,
  type GeneratedKnowledge,
  type KnowledgeProposal,
} from "../../api";
import { dialog } from "../../bridge";
import { Button } from "../../components/Button";
import { CHECKBOX_CLASS, INPUT_CLASS } from "../../components/form";
import { MessageLine } from "../../components/MessageLine";
import { Modal } from "../../components/Modal";
import { KNOWLEDGE_CATEGORIES } from "../../lib/knowledge";
import { runAction } from "../../lib/action";
import {
  errorText,
  failure,
  failureMessage,
  isCancelled,
  success,
  type Message,
} from "../../lib/messages";
import { useCancellableGeneration } from "../../lib/useCancellableGeneration";

const DOC_FILTER = [{ name: "文档", extensions: ["txt", "md", "docx"] }];
const SAVED_CLEAR_MS = 5000;

interface Draft extends KnowledgeProposal {
  picked: boolean;
}

type Phase =
  | { kind: "config" }
  | { kind: "running" }
  | { kind: "review"; result: GeneratedKnowledge; drafts: Draft[] }
  | { kind: "saving" };

/** Drafts knowledge entries with a model; the user keeps the ones worth keeping. */
export function KnowledgeGenerateDialog({
  projectId,
  onClose,
}: {
  projectId: string;
  onClose: (msg?: Message, clearMs?: number) => void;
}) {
  const [categories, setCategories] = useState<string[]>(
    KNOWLEDGE_CATEGORIES.map((c) => c.name),
  );
  const [docPath, setDocPath] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: "config" });
  const generation = useCancellableGeneration();
  const [error, setError] = useState<Message | null>(null);

  const pickDoc = () =>
    runAction(
      async () => {
        const picked = await dialog.open({
          multiple: false,
          filters: DOC_FILTER,
        });
        const file = Array.isArray(picked) ? picked[0] : picked;
        if (file) setDocPath(file);
      },
      { report: setError },
    );

  const start = async () => {
    if (categories.length === 0) {
      setError(failure("请至少勾选一个分类"));
      return;
    }
    setError(null);
    setPhase({ kind: "running" });
    const done = await runAction(
      () =>
        generation.run((taskId) =>
          api.aiGenerateKnowledge(projectId, categories, docPath, taskId),
        ),
      // A cancelled generation closes the dialog with its own message.
      {
        report: (msg) => (msg.tone === "error" ? setError(msg) : onClose(msg)),
        describe: (err) =>
          isCancelled(err) ? success("已取消 AI 生成") : failureMessage(err),
      },
    );
    if (done.ok) {
      const result = done.value;
      setPhase({
        kind: "review",
        result,
        drafts: result.entries.map((e) => ({ ...e, picked: true })),
      });
    } else if (!isCancelled(done.error)) {
      setPhase({ kind: "config" });
    }
  };

  const save = async (drafts: Draft[]) => {
    const chosen = drafts.filter((d) => d.picked);
    if (chosen.length === 0) {
      setError(failure("请至少勾选一条"));
      return;
    }
    setError(null);
    const before = phase;
    setPhase({ kind: "saving" });
    let saved = 0;
    const done = await runAction(
      async () => {
        for (const d of chosen) {
          await api.addKnowledge(projectId, d.category, d.title, d.content);
          saved++;
        }
      },
      {
        report: setError,
        // Entries stored before the failure stay: the message counts them.
        describe: (err) =>
          saved > 0
            ? failure(`${errorText(err)}（已保存 ${saved} 条）`)
            : failureMessage(err),
      },
    );
    if (done.ok)
      onClose(success(`AI 生成并保存了 ${saved} 条知识条目`), SAVED_CLEAR_MS);
    else setPhase(before);
  };

  if (phase.kind === "running" || phase.kind === "saving") {
    return (
      <Modal
        title="AI 生成知识库"
        footer={
          phase.kind === "running" && (
            <Button
              onClick={generation.cancel}
              disabled={generation.running?.cancelling ?? false}
            >
              取消
            </Button>
          )
        }
      >
        <p className="flex items-center gap-2">
          <Loader2
            size={16}
            className="animate-spin text-primary"
            aria-hidden
          />
          {phase.kind === "running"
            ? "正在读取官网并生成知识草稿（通常 1–3 分钟，资料多时更久）…"
            : "保存中…"}
        </p>
      </Modal>
    );
  }

  if (phase.kind === "review") {
    const { result, drafts } = phase;
    const setDrafts = (next: Draft[]) => setPhase({ ...phase, drafts: next });
    const patch = (i: number, p: Partial<Draft>) =>
      setDrafts(drafts.map((d, j) => (j === i ? { ...d, ...p } : d)));
    const picked = drafts.filter((d) => d.picked).length;
    const allPicked = picked === drafts.length;
    const source = `由 ${result.providerName} ${result.model} 生成${
      result.siteReachable ? "（已读取官网）" : ""
    }`;
    return (
      <Modal
        title="AI 生成知识库"
        width="lg"
        footer={
          <>
            <Button onClick={() => onClose()}>放弃</Button>
            <Button variant="primary" onClick={() => void save(drafts)}>
              保存所选（{picked} 条）
            </Button>
          </>
        }
      >
        <div className="mb-3 flex items-start justify-between gap-2">
          <p className="text-xs text-slate-500 dark:text-slate-400">
            {source}
            {result.warnings.length > 0 && `；${result.warnings.join("；")}`}
          </p>
          <Button
            variant="ghost"
            className="shrink-0 px-2 py-0.5 text-xs"
            onClick={() =>
              setDrafts(drafts.map((d) => ({ ...d, picked: !allPicked })))
            }
          >
            {allPicked ? "全不选" : "全选"}
          </Button>
        </div>
        <ul className="space-y-3">
          {drafts.map((d, i) => (
            <li
              key={i}
              className="flex gap-2 rounded-lg p-2 ring-1 ring-slate-200 dark:ring-slate-700"
            >
              <input
                type="checkbox"
                aria-label={`保留第 ${i + 1} 条`}
                className={`${CHECKBOX_CLASS} mt-1.5`}
                checked={d.picked}
                onChange={(e) => patch(i, { picked: e.target.checked })}
              />
              <div className="min-w-0 flex-1 space-y-1.5">
                <span className="inline-block rounded bg-slate-100 px-1.5 text-xs text-slate-500 dark:bg-slate-800">
                  {d.category}
                </span>
                <input
                  aria-label="标题"
                  className={INPUT_CLASS}
                  placeholder="标题（FAQ 类填问题）"
                  value={d.title}
                  onChange={(e) => patch(i, { title: e.target.value })}
                />
                <textarea
                  aria-label="内容"
                  rows={2}
                  className={INPUT_CLASS}
                  value={d.content}
                  onChange={(e) => patch(i, { content: e.target.value })}
                />
              </div>
            </li>
          ))}
        </ul>
        {error && <MessageLine msg={error} className="mt-3" />}
      </Modal>
    );
  }

  const toggle = (name: string, on: boolean) =>
    setCategories((list) =>
      on
        ? KNOWLEDGE_CATEGORIES.map((c) => c.name).filter(
            (c) => c === name || list.includes(c),
          )
        : list.filter((c) => c !== name),
    );

  return (
    <Modal
      title="AI 生成知识库"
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
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
        {KNOWLEDGE_CATEGORIES.map(({ name }) => (
          <label key={name} className="flex items-center gap-2">
            <input
              type="checkbox"
              className={CHECKBOX_CLASS}
              checked={categories.includes(name)}
              onChange={(e) => toggle(name, e.target.checked)}
            />
            {name}
          </label>
        ))}
      </div>
      <div className="mt-4">
        <Button wrap onClick={() => void pickDoc()}>
          <FileText size={14} className="shrink-0" aria-hidden />
          上传文档（可选，.txt / .md /
          .docx，≤10MB）——品牌手册、产品介绍、公司简介等
        </Button>
        {docPath && (
          <p className="mt-1 flex items-center gap-2 text-xs break-all text-slate-500">
            {docPath}
            <button
              type="button"
              className="text-rose-500"
              onClick={() => setDocPath(null)}
            >
              移除
            </button>
          </p>
        )}
      </div>
      {error && <MessageLine msg={error} className="mt-3" />}
    </Modal>
  );
}
