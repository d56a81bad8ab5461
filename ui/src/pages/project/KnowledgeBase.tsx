import {
  ChevronDown,
  ChevronRight,
  Plus,
  Sparkles,
  Trash2,
  Upload,
} from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { api, type KnowledgeEntry } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { FlashLine } from "../../components/FlashLine";
import { INPUT_CLASS } from "../../components/form";
import { useFlash } from "../../components/useFlash";
import { KNOWLEDGE_CATEGORIES, parseKnowledgeLines } from "../../lib/knowledge";
import { rowName } from "../../lib/names";
import { runAction } from "../../lib/action";
import {
  errorText,
  failure,
  failureMessage,
  success,
} from "../../lib/messages";
import { KnowledgeGenerateDialog } from "./KnowledgeGenerateDialog";

interface Editing {
  id: string;
  title: string;
  content: string;
  /** Added by "添加" and never saved: leaving it without saving removes it. */
  fresh: boolean;
}

/** What names an entry in its controls: its title, else its content. */
const entryText = (e: KnowledgeEntry) =>
  e.title.trim() || e.content.trim() || "（无标题）";

export function KnowledgeBase({ projectId }: { projectId: string }) {
  const [entries, setEntries] = useState<KnowledgeEntry[]>([]);
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [editing, setEditing] = useState<Editing | null>(null);
  const [bulk, setBulk] = useState<string | null>(null);
  const [generating, setGenerating] = useState(false);
  const flash = useFlash();
  const showFlash = flash.show;

  const load = useCallback(
    () =>
      api
        .listKnowledge(projectId)
        .then(setEntries, (err) => showFlash(failureMessage(err))),
    [projectId, showFlash],
  );

  useEffect(() => {
    void load();
  }, [load]);

  const toggle = (category: string) =>
    setOpen((prev) => {
      const next = new Set(prev);
      if (next.has(category)) next.delete(category);
      else next.add(category);
      return next;
    });

  // "添加" stores an empty entry at once; if the user walks away from it
  // without saving, it goes again rather than staying as an empty entry.
  const dropFresh = async (): Promise<boolean> => {
    if (!editing?.fresh) return true;
    const dropped = await runAction(
      async () => {
        await api.deleteKnowledge(editing.id);
        setEntries((list) => list.filter((e) => e.id !== editing.id));
      },
      { report: flash.show },
    );
    return dropped.ok;
  };

  const stopEditing = async () => {
    if (await dropFresh()) setEditing(null);
  };

  const startEditing = async (e: KnowledgeEntry) => {
    if (editing?.id === e.id) return;
    if (await dropFresh())
      setEditing({
        id: e.id,
        title: e.title,
        content: e.content,
        fresh: false,
      });
  };

  const add = async (category: string) => {
    if (!(await dropFresh())) return;
    const added = await runAction(
      async () => {
        const entry = await api.addKnowledge(projectId, category, "", "");
        setEntries((list) => [...list, entry]);
        setEditing({ id: entry.id, title: "", content: "", fresh: true });
      },
      { report: flash.show },
    );
    if (!added.ok) setEditing(null);
  };

  const saveEdit = async (entry: KnowledgeEntry) => {
    if (!editing) return;
    await runAction(
      async () => {
        await api.updateKnowledge(
          entry.id,
          entry.category,
          editing.title,
          editing.content,
        );
        setEntries((list) =>
          list.map((e) =>
            e.id === entry.id
              ? { ...e, title: editing.title, content: editing.content }
              : e,
          ),
        );
        setEditing(null);
      },
      { report: flash.show },
    );
  };

  const remove = (id: string) =>
    runAction(
      async () => {
        await api.deleteKnowledge(id);
        setEntries((list) => list.filter((e) => e.id !== id));
        if (editing?.id === id) setEditing(null);
      },
      { report: flash.show },
    );

  const importBulk = async () => {
    const drafts = parseKnowledgeLines(bulk ?? "");
    let n = 0;
    await runAction(
      async () => {
        for (const d of drafts) {
          await api.addKnowledge(projectId, d.category, d.title, d.content);
          n++;
        }
        setBulk(null);
        flash.show(success(`导入 ${n} 条`));
      },
      {
        report: flash.show,
        // Entries stored before the failure stay: the message counts them.
        describe: (err) =>
          n > 0
            ? failure(`${errorText(err)}（已导入 ${n} 条）`)
            : failureMessage(err),
      },
    );
    await load();
  };

  return (
    <Card
      data-testid="knowledge-base"
      title="品牌知识库"
      actions={
        <>
          <Button onClick={() => setBulk(bulk === null ? "" : null)}>
            <Upload size={14} aria-hidden />
            批量导入
          </Button>
          <Button onClick={() => setGenerating(true)}>
            <Sparkles size={14} aria-hidden />
            AI 自动生成
          </Button>
        </>
      }
    >
      <FlashLine flash={flash} className="mb-3" />
      {bulk !== null && (
        <div className="mb-3 space-y-2">
          <textarea
            aria-label="批量导入知识"
            rows={5}
            className={INPUT_CLASS}
            placeholder={
              "每行一条，格式：分类|标题|内容 …\n例：产品参数|容量|1.5 升\n分类可选：" +
              KNOWLEDGE_CATEGORIES.map((c) => c.name).join("、")
            }
            value={bulk}
            onChange={(e) => setBulk(e.target.value)}
          />
          <div className="flex gap-2">
            <Button variant="primary" onClick={() => void importBulk()}>
              导入
            </Button>
            <Button variant="ghost" onClick={() => setBulk(null)}>
              取消
            </Button>
          </div>
        </div>
      )}
      <ul
        role="list"
        className="divide-y divide-slate-100 dark:divide-slate-800"
      >
        {KNOWLEDGE_CATEGORIES.map(({ name, hint }) => {
          const items = entries.filter((e) => e.category === name);
          const isOpen = open.has(name);
          return (
            <li key={name} data-category={name} className="py-2">
              <button
                type="button"
                aria-expanded={isOpen}
                onClick={() => toggle(name)}
                className="flex w-full items-center gap-1.5 text-left text-sm font-medium"
              >
                {isOpen ? (
                  <ChevronDown size={14} aria-hidden />
                ) : (
                  <ChevronRight size={14} aria-hidden />
                )}
                {name}
                <span className="text-xs font-normal text-slate-400">
                  {items.length} 条
                </span>
              </button>
              {isOpen && (
                <div className="mt-2 space-y-2 pl-5">
                  <div className="flex items-center justify-between gap-2">
                    <p className="text-xs text-slate-400">{hint}</p>
                    <Button
                      className="px-2 py-0.5 text-xs"
                      onClick={() => void add(name)}
                    >
                      <Plus size={12} aria-hidden />
                      添加
                    </Button>
                  </div>
                  {items.length === 0 && (
                    <p className="text-xs text-slate-400">
                      还没有条目——点上方「添加」新建
                    </p>
                  )}
                  {items.map((e) =>
                    editing?.id === e.id ? (
                      <div key={e.id} className="space-y-2">
                        <input
                          aria-label="标题"
                          // A new entry is written at once: its title takes
                          // the focus, which tells that 添加 did something.
                          autoFocus={editing.fresh}
                          className={INPUT_CLASS}
                          placeholder="标题（FAQ 类填问题）"
                          value={editing.title}
                          onChange={(ev) =>
                            setEditing({ ...editing, title: ev.target.value })
                          }
                        />
                        <textarea
                          aria-label="内容"
                          rows={3}
                          className={INPUT_CLASS}
                          value={editing.content}
                          onChange={(ev) =>
                            setEditing({ ...editing, content: ev.target.value })
                          }
                        />
                        <div className="flex gap-2">
                          <Button
                            variant="primary"
                            className="px-2 py-0.5 text-xs"
                            onClick={() => void saveEdit(e)}
                          >
                            保存
                          </Button>
                          <Button
                            variant="ghost"
                            className="px-2 py-0.5 text-xs"
                            onClick={() => void stopEditing()}
                          >
                            取消
                          </Button>
                        </div>
                      </div>
                    ) : (
                      <div
                        key={e.id}
                        className="rounded-lg bg-slate-50 px-3 py-2 dark:bg-slate-800/60"
                      >
                        <div className="flex items-start justify-between gap-2">
                          <p className="text-sm font-medium">
                            {e.title || "（无标题）"}
                          </p>
                          <span className="flex shrink-0 gap-1">
                            <Button
                              variant="ghost"
                              className="px-2 py-0.5 text-xs"
                              aria-label={rowName("编辑", entryText(e))}
                              onClick={() => void startEditing(e)}
                            >
                              编辑
                            </Button>
                            <button
                              type="button"
                              aria-label={rowName("删除条目", entryText(e))}
                              title="删除"
                              onClick={() => void remove(e.id)}
                              className="rounded p-1 text-slate-400 hover:text-rose-600"
                            >
                              <Trash2 size={14} />
                            </button>
                          </span>
                        </div>
                        <p className="mt-1 text-xs whitespace-pre-line text-slate-600 dark:text-slate-300">
                          {e.content}
                        </p>
                      </div>
                    ),
                  )}
                </div>
              )}
            </li>
          );
        })}
      </ul>
      {generating && (
        <KnowledgeGenerateDialog
          projectId={projectId}
          onClose={(msg, clearMs) => {
            setGenerating(false);
            if (msg) flash.show(msg, clearMs);
            void load();
          }}
        />
      )}
    </Card>
  );
}
