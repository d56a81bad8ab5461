import { FileDown, History, Loader2, X } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, type Project } from "../../../api";
import { opener } from "../../../bridge";
import { Button } from "../../../components/Button";
import { MessageLine } from "../../../components/MessageLine";
import { VirtualList } from "../../../components/VirtualList";
import {
  appendPage,
  brandMatchCount,
  brandTerms,
  DETAIL_PAGE,
  filterRows,
  NO_FILTERS,
  SENTIMENT_LABELS,
  shortTime,
  sinceOf,
  type AnswerRow,
  type DetailFilters,
} from "../../../lib/answers";
import { runAction } from "../../../lib/action";
import { failureMessage, success, type Message } from "../../../lib/messages";
import { boundedName } from "../../../lib/names";
import { platformName } from "../../../lib/tables";
import { AnswerDialog } from "./AnswerDialog";
import { HistoryDialog } from "./HistoryDialog";

export function AnswerDetails({
  projectId,
  initialSentiment = "",
  onClose,
}: {
  projectId: string;
  initialSentiment?: string;
  onClose?: () => void;
}) {
  const [rows, setRows] = useState<AnswerRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [more, setMore] = useState(true);
  const [error, setError] = useState<Message | null>(null);
  const [flash, setFlash] = useState<Message | null>(null);
  const [view, setView] = useState(() => ({
    filters: { ...NO_FILTERS, sentiment: initialSentiment },
    // The time filters count back from when they were last changed.
    now: new Date(),
  }));
  const filters = view.filters;
  const setFilters = (f: DetailFilters) =>
    setView({ filters: f, now: new Date() });
  const [project, setProject] = useState<Project | null>(null);
  const [open, setOpen] = useState<AnswerRow | null>(null);
  const [history, setHistory] = useState("");
  const busy = useRef(false);

  const loadPage = useCallback(
    async (shown: AnswerRow[]) => {
      if (busy.current) return;
      busy.current = true;
      setLoading(true);
      await runAction(
        async () => {
          const page = await api.getQuestionDetail(
            projectId,
            DETAIL_PAGE,
            shown.length,
          );
          setRows(appendPage(shown, page));
          setMore(page.length === DETAIL_PAGE);
          setError(null);
        },
        { report: setError },
      );
      busy.current = false;
      setLoading(false);
    },
    [projectId],
  );

  useEffect(() => {
    void Promise.resolve().then(() => loadPage([]));
    // Without the project the answers lose their highlighting: say why.
    api.project(projectId).then(setProject, (err: unknown) => {
      setProject(null);
      setFlash(failureMessage(err));
    });
  }, [projectId, loadPage]);

  // Kept across renders: opening a dialog over hundreds of rows redraws
  // none of them.
  const visible = useMemo(
    () => filterRows(rows, filters, view.now),
    [rows, filters, view.now],
  );
  const brand = useMemo(
    () => brandTerms(project?.brandName ?? "", project?.aliases ?? []),
    [project],
  );
  const providers = useMemo(
    () => [...new Set(rows.map((r) => r.provider))],
    [rows],
  );

  const exportCsv = () =>
    runAction(
      async () => {
        const since = sinceOf(filters.time, new Date());
        const path = await api.exportDetailCsv(projectId, {
          provider: filters.provider || null,
          sentiment: filters.sentiment || null,
          mentioned: filters.mentioned || null,
          query: filters.query.trim() || null,
          sinceTs: since,
        });
        setFlash(success(`已导出：${path}`));
        // The file is written; a folder that cannot be shown is still told.
        await opener.revealItemInDir(path);
      },
      { report: setFlash },
    );

  const select =
    "rounded border border-slate-200 bg-transparent px-2 py-1 text-xs dark:border-slate-700";
  return (
    <section
      className="flex h-full min-h-0 flex-col"
      data-testid="answer-details"
    >
      <div className="mb-2 flex items-center justify-between">
        <h2 className="font-semibold">探测明细</h2>
        <div className="flex gap-2">
          <Button onClick={() => void exportCsv()}>
            <FileDown size={14} aria-hidden />
            导出 CSV
          </Button>
          {onClose && (
            <Button variant="ghost" aria-label="关闭明细" onClick={onClose}>
              <X size={14} />
            </Button>
          )}
        </div>
      </div>
      {flash && (
        <MessageLine
          msg={flash}
          onDismiss={() => setFlash(null)}
          className="mb-2"
        />
      )}
      <div className="mb-2 flex flex-wrap gap-2">
        <select
          aria-label="平台"
          className={select}
          value={filters.provider}
          onChange={(e) => setFilters({ ...filters, provider: e.target.value })}
        >
          <option value="">全部平台</option>
          {providers.map((p) => (
            <option key={p} value={p}>
              {platformName(p)}
            </option>
          ))}
        </select>
        <select
          aria-label="情绪"
          className={select}
          value={filters.sentiment}
          onChange={(e) =>
            setFilters({ ...filters, sentiment: e.target.value })
          }
        >
          <option value="">全部情绪</option>
          <option value="positive">正面</option>
          <option value="neutral">中性</option>
          <option value="negative">负面</option>
        </select>
        <select
          aria-label="提及"
          className={select}
          value={filters.mentioned}
          onChange={(e) =>
            setFilters({
              ...filters,
              mentioned: e.target.value as DetailFilters["mentioned"],
            })
          }
        >
          <option value="">提及与否</option>
          <option value="yes">仅提及</option>
          <option value="no">仅未提及</option>
        </select>
        <select
          aria-label="时间"
          className={select}
          value={filters.time}
          onChange={(e) =>
            setFilters({
              ...filters,
              time: e.target.value as DetailFilters["time"],
            })
          }
        >
          <option value="all">全部时间</option>
          <option value="today">今天</option>
          <option value="7d">近 7 天</option>
          <option value="30d">近 30 天</option>
        </select>
        <input
          aria-label="问题包含"
          placeholder="问题包含…"
          className={`${select} min-w-0 flex-1`}
          value={filters.query}
          onChange={(e) => setFilters({ ...filters, query: e.target.value })}
        />
      </div>
      {error && <MessageLine msg={error} className="mb-2" />}
      <div
        className="min-h-0 flex-1 overflow-y-auto"
        onScroll={(e) => {
          const el = e.currentTarget;
          if (
            more &&
            !loading &&
            el.scrollHeight - el.scrollTop - el.clientHeight <= 120
          )
            void loadPage(rows);
        }}
      >
        <AnswerRows
          rows={visible}
          brand={brand}
          onOpen={setOpen}
          onHistory={setHistory}
        />
        {loading && (
          <p className="flex items-center gap-2 py-2 text-xs text-slate-400">
            <Loader2 size={12} className="animate-spin" aria-hidden />
            加载中…
          </p>
        )}
        {!loading && visible.length === 0 && (
          <p className="py-6 text-center text-sm text-slate-400">
            {rows.length === 0 ? "还没有探测记录" : "当前筛选条件下没有记录"}
          </p>
        )}
      </div>
      {open && (
        <AnswerDialog
          row={open}
          project={project}
          onClose={() => setOpen(null)}
          onSaved={(o) => {
            setRows((all) =>
              all.map((x) =>
                x.snapshotId === open.snapshotId
                  ? { ...x, manualOverride: o }
                  : x,
              ),
            );
          }}
        />
      )}
      {history && (
        <HistoryDialog
          rows={rows}
          question={history}
          truncated={more}
          onClose={() => setHistory("")}
        />
      )}
    </section>
  );
}

/** A row's height before it is measured: one line of small text, its padding and the gap below. */
const ROW_ESTIMATE_PX = 40;

/** A row with its place in the list, which tells samples of one question apart. */
interface PlacedRow {
  row: AnswerRow;
  n: number;
}

const placedKey = (p: PlacedRow) => p.row.snapshotId;

/**
 * The answers' rows: only those near the view are drawn, so that a dialog
 * opened over hundreds of them (历史), which makes the page behind it
 * inert and so restyles all of it, waits for a few dozen rows, not for
 * every one loaded. Memoised: opening or closing a dialog leaves the rows,
 * and the brand counted in each answer's text, as they were.
 */
const AnswerRows = memo(function AnswerRows({
  rows,
  brand,
  onOpen,
  onHistory,
}: {
  rows: AnswerRow[];
  brand: string[];
  onOpen: (row: AnswerRow) => void;
  onHistory: (question: string) => void;
}) {
  const placed = useMemo(
    () => rows.map((row, i) => ({ row, n: i + 1 })),
    [rows],
  );
  const render = useCallback(
    ({ row: r, n }: PlacedRow) => {
      const hits = r.mentioned ? brandMatchCount(r.content, brand) : 0;
      // Samples of one question share platform, question and minute:
      // the row's place tells their controls apart.
      const where = `第 ${n} 条 · ${platformName(r.provider)} · ${shortTime(r.createdAt)}`;
      return (
        <li key={r.snapshotId} className="pb-1">
          <div className="flex items-center gap-2 rounded-lg bg-white px-3 py-2 text-xs ring-1 ring-slate-100 dark:bg-slate-900 dark:ring-slate-800">
            <span className="w-14 shrink-0">{platformName(r.provider)}</span>
            <span className="w-20 shrink-0 text-slate-400">
              {shortTime(r.createdAt)}
            </span>
            <button
              type="button"
              className="min-w-0 flex-1 truncate text-left hover:underline"
              title={r.question}
              aria-label={`${where} · ${boundedName(r.question, 24)}`}
              onClick={() => onOpen(r)}
            >
              {r.question}
            </button>
            {r.manualOverride && <span className="text-amber-600">已修正</span>}
            <span
              className={r.mentioned ? "text-emerald-600" : "text-slate-400"}
            >
              {r.mentioned
                ? `提及${r.rank ? ` · 第${r.rank}` : ""}${hits > 0 ? ` · ${hits}处` : ""}`
                : "未提及"}
            </span>
            <span className="w-8">{SENTIMENT_LABELS[r.sentiment] ?? "—"}</span>
            <Button
              variant="ghost"
              className="!p-1"
              title="历史"
              aria-label={`历史：${where}`}
              onClick={() => onHistory(r.question)}
            >
              <History size={12} />
            </Button>
          </div>
        </li>
      );
    },
    [brand, onOpen, onHistory],
  );
  return (
    <VirtualList
      items={placed}
      keyOf={placedKey}
      render={render}
      estimate={ROW_ESTIMATE_PX}
    />
  );
});
