import {
  ChevronDown,
  ChevronUp,
  FileDown,
  History,
  Loader2,
  X,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { api, type Project } from "../../api";
import { opener } from "../../bridge";
import { Button } from "../../components/Button";
import { Chart, type ChartOption } from "../../components/Chart";
import { MessageLine } from "../../components/MessageLine";
import { Modal } from "../../components/Modal";
import { rankAxis } from "../../lib/chartParts";
import { useChartColors } from "../../components/useChartColors";
import {
  appendPage,
  brandMatchCount,
  brandTerms,
  citationList,
  competitorTerms,
  DETAIL_PAGE,
  filterRows,
  highlight,
  NO_FILTERS,
  questionHistory,
  SENTIMENT_LABELS,
  shortTime,
  sinceOf,
  type AnswerRow,
  type DetailFilters,
} from "../../lib/answers";
import { hostOf, isOwnHost } from "../../lib/dashboard";
import { failureMessage } from "../../lib/messages";
import { platformName } from "../../lib/tables";

const foundCompetitors = (r: AnswerRow): string[] => {
  const list = r.details?.competitors;
  return Array.isArray(list)
    ? list
        .map((c) =>
          typeof c === "string"
            ? c
            : c && typeof c === "object"
              ? String((c as { name?: unknown }).name ?? "")
              : "",
        )
        .filter(Boolean)
    : [];
};

function HistoryDialog({
  rows,
  question,
  truncated,
  onClose,
}: {
  rows: AnswerRow[];
  question: string;
  truncated: boolean;
  onClose: () => void;
}) {
  const colors = useChartColors();
  const h = questionHistory(rows, question);
  const chrono = [...h.rows].reverse();
  const option: ChartOption = {
    tooltip: { trigger: "axis" },
    grid: { left: 40, right: 16, top: 16, bottom: 24 },
    xAxis: {
      type: "category",
      data: chrono.map((r) => shortTime(r.createdAt)),
      axisLabel: { color: colors.text },
    },
    yAxis: rankAxis(colors),
    series: [
      {
        type: "scatter",
        name: "名次",
        data: chrono.map((r) => (r.mentioned && r.rank ? r.rank : null)),
        itemStyle: { color: colors.primary },
      },
    ],
  };
  return (
    <Modal title={question} onClose={onClose} width="lg">
      <p className="mb-2 flex flex-wrap gap-3 text-sm">
        <span>探测 {h.probes} 次</span>
        <span>
          提及 {h.mentions} 次（{h.pct}%）
        </span>
        {h.bestRank !== null && <span>最好名次 第 {h.bestRank}</span>}
      </p>
      {h.rows.some((r) => r.mentioned && r.rank) && (
        <Chart option={option} height={160} />
      )}
      <ul className="mt-2 space-y-1 text-xs">
        {h.rows.map((r) => (
          <li key={r.snapshotId} className="flex gap-2">
            <span className="w-20 text-slate-400">
              {shortTime(r.createdAt)}
            </span>
            <span className="w-16">{platformName(r.provider)}</span>
            <span>
              {r.mentioned ? `提及${r.rank ? ` · 第${r.rank}` : ""}` : "未提及"}
            </span>
            <span className="text-slate-500">
              {SENTIMENT_LABELS[r.sentiment] ?? r.sentiment}
            </span>
          </li>
        ))}
      </ul>
      {truncated && (
        <p className="mt-2 text-xs text-slate-400">
          仅显示最近 300 条范围内的记录
        </p>
      )}
    </Modal>
  );
}

function AnswerDialog({
  row,
  project,
  onClose,
  onSaved,
}: {
  row: AnswerRow;
  project: Project | null;
  onClose: () => void;
  onSaved: (override: Record<string, unknown>) => void;
}) {
  const brand = brandTerms(project?.brandName ?? "", project?.aliases ?? []);
  const comps = competitorTerms(
    project?.competitors ?? [],
    foundCompetitors(row),
  );
  const segments = highlight(row.content, brand, comps);
  const matches = segments.filter((s) => s.index >= 0).length;
  const [at, setAt] = useState(0);
  const refs = useRef<Map<number, HTMLElement>>(new Map());
  const judged = row.details !== null || row.sentiment !== "";
  const override = row.manualOverride;
  const [mentioned, setMentioned] = useState(
    override ? Boolean(override.mentioned) : row.mentioned,
  );
  const [rank, setRank] = useState(
    override && typeof override.rank === "number"
      ? String(override.rank)
      : row.rank
        ? String(row.rank)
        : "",
  );
  const [sentiment, setSentiment] = useState(
    override && typeof override.sentiment === "string"
      ? override.sentiment
      : row.sentiment || "neutral",
  );
  const [note, setNote] = useState(
    override && typeof override.note === "string" ? override.note : "",
  );
  const [busy, setBusy] = useState(false);
  const [msg, setMsg] = useState("");
  const site = hostOf(
    project?.website?.includes("://")
      ? project.website
      : `https://${project?.website ?? ""}`,
  );
  const hosts = [
    ...new Set(citationList(row.citations).map(hostOf).filter(Boolean)),
  ].slice(0, 8);
  const evidence =
    typeof row.details?.evidence === "string" ? row.details.evidence : "";

  const go = (i: number) => {
    if (matches === 0) return;
    const next = (i + matches) % matches;
    setAt(next);
    refs.current.get(next)?.scrollIntoView?.({ block: "center" });
  };

  const save = async () => {
    setBusy(true);
    setMsg("");
    try {
      const r = rank.trim() === "" ? null : Number(rank);
      await api.setManualOverride(row.snapshotId, {
        mentioned,
        rank: r,
        sentiment,
        note,
      });
      onSaved({ mentioned, rank: r, sentiment, note });
      setMsg("✓ 已记录");
    } catch (err) {
      setMsg(failureMessage(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      title={`${platformName(row.provider)} · ${row.question}`}
      onClose={onClose}
      width="lg"
    >
      {matches > 0 && (
        <div className="mb-2 flex items-center gap-2 text-xs text-slate-500">
          命中 {matches} 处
          <Button
            variant="ghost"
            className="!p-1"
            aria-label="上一处"
            onClick={() => go(at - 1)}
          >
            <ChevronUp size={14} />
          </Button>
          <Button
            variant="ghost"
            className="!p-1"
            aria-label="下一处"
            onClick={() => go(at + 1)}
          >
            <ChevronDown size={14} />
          </Button>
        </div>
      )}
      <div className="max-h-72 overflow-y-auto whitespace-pre-wrap rounded-lg bg-slate-50 p-3 text-sm dark:bg-slate-800/50">
        {segments.map((s, i) =>
          s.kind === "plain" ? (
            <span key={i}>{s.text}</span>
          ) : (
            <mark
              key={i}
              ref={(el) => {
                if (el) refs.current.set(s.index, el);
              }}
              className={`rounded px-0.5 ${
                s.kind === "brand"
                  ? "bg-sky-200 dark:bg-sky-800"
                  : "bg-rose-200 dark:bg-rose-800"
              } ${s.index === at ? "ring-2 ring-primary" : ""}`}
            >
              {s.text}
            </mark>
          ),
        )}
      </div>
      {evidence && (
        <p className="mt-2 text-xs text-slate-500">证据句：{evidence}</p>
      )}
      {hosts.length > 0 && (
        <p className="mt-2 flex flex-wrap gap-2 text-xs">
          {hosts.map((h) => (
            <span
              key={h}
              className="rounded bg-slate-100 px-1.5 py-0.5 dark:bg-slate-800"
            >
              {h}
              {isOwnHost(h, site) && (
                <span className="text-primary">·我方</span>
              )}
            </span>
          ))}
        </p>
      )}
      <fieldset
        className="mt-4 space-y-2 rounded-lg border border-slate-200 p-3 text-sm dark:border-slate-700"
        disabled={!judged || busy}
      >
        <legend className="px-1 text-xs text-slate-500">
          人工修正（仅作审计记录，不改变看板指标）
        </legend>
        {!judged && (
          <p className="text-xs text-amber-600">尚未解析——解析完成后才能修正</p>
        )}
        <div className="flex flex-wrap items-center gap-3">
          <label className="flex items-center gap-1">
            <input
              type="radio"
              checked={mentioned}
              onChange={() => setMentioned(true)}
            />
            提及
          </label>
          <label className="flex items-center gap-1">
            <input
              type="radio"
              checked={!mentioned}
              onChange={() => setMentioned(false)}
            />
            未提及
          </label>
          <input
            aria-label="名次"
            placeholder="名次"
            inputMode="numeric"
            className="w-16 rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
            value={rank}
            onChange={(e) => setRank(e.target.value.replace(/\D/g, ""))}
          />
          <select
            aria-label="情绪"
            className="rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
            value={sentiment}
            onChange={(e) => setSentiment(e.target.value)}
          >
            <option value="positive">正面</option>
            <option value="neutral">中性</option>
            <option value="negative">负面</option>
          </select>
        </div>
        <input
          aria-label="备注"
          placeholder="备注（可选）"
          className="w-full rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
          value={note}
          onChange={(e) => setNote(e.target.value)}
        />
        <div className="flex items-center gap-2">
          <Button variant="primary" onClick={() => void save()}>
            保存修正
          </Button>
          {(override || msg === "✓ 已记录") && !msg.startsWith("✗") && (
            <span className="text-xs text-emerald-600">✓ 已记录</span>
          )}
          {msg.startsWith("✗") && <MessageLine msg={msg} />}
        </div>
      </fieldset>
    </Modal>
  );
}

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
  const [error, setError] = useState("");
  const [flash, setFlash] = useState("");
  const [view, setView] = useState(() => ({
    filters: { ...NO_FILTERS, sentiment: initialSentiment } as DetailFilters,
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
      try {
        const page = (await api.getQuestionDetail(
          projectId,
          DETAIL_PAGE,
          shown.length,
        )) as unknown as AnswerRow[];
        setRows(appendPage(shown, page));
        setMore(page.length === DETAIL_PAGE);
        setError("");
      } catch (err) {
        setError(failureMessage(err));
      } finally {
        busy.current = false;
        setLoading(false);
      }
    },
    [projectId],
  );

  useEffect(() => {
    void Promise.resolve().then(() => loadPage([]));
    api.project(projectId).then(setProject, () => setProject(null));
  }, [projectId, loadPage]);

  const visible = filterRows(rows, filters, view.now);
  const brand = brandTerms(project?.brandName ?? "", project?.aliases ?? []);
  const providers = [...new Set(rows.map((r) => r.provider))];

  const exportCsv = async () => {
    try {
      const since = sinceOf(filters.time, new Date());
      const path = await api.exportDetailCsv(projectId, {
        provider: filters.provider || null,
        sentiment: filters.sentiment || null,
        mentioned: filters.mentioned || null,
        query: filters.query.trim() || null,
        sinceTs: since,
      });
      setFlash(`✓ 已导出：${path}`);
      await opener.revealItemInDir(path).catch(() => {});
    } catch (err) {
      setFlash(failureMessage(err));
    }
  };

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
          onDismiss={() => setFlash("")}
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
      <ul
        className="min-h-0 flex-1 space-y-1 overflow-y-auto"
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
        {visible.map((r) => {
          const hits = r.mentioned ? brandMatchCount(r.content, brand) : 0;
          return (
            <li
              key={r.snapshotId}
              className="flex items-center gap-2 rounded-lg bg-white px-3 py-2 text-xs ring-1 ring-slate-100 dark:bg-slate-900 dark:ring-slate-800"
            >
              <span className="w-14 shrink-0">{platformName(r.provider)}</span>
              <span className="w-20 shrink-0 text-slate-400">
                {shortTime(r.createdAt)}
              </span>
              <button
                type="button"
                className="min-w-0 flex-1 truncate text-left hover:underline"
                onClick={() => setOpen(r)}
              >
                {r.question}
              </button>
              {r.manualOverride && (
                <span className="text-amber-600">已修正</span>
              )}
              <span
                className={r.mentioned ? "text-emerald-600" : "text-slate-400"}
              >
                {r.mentioned
                  ? `提及${r.rank ? ` · 第${r.rank}` : ""}${hits > 0 ? ` · ${hits}处` : ""}`
                  : "未提及"}
              </span>
              <span className="w-8">
                {SENTIMENT_LABELS[r.sentiment] ?? "—"}
              </span>
              <Button
                variant="ghost"
                className="!p-1"
                title="历史"
                aria-label="历史"
                onClick={() => setHistory(r.question)}
              >
                <History size={12} />
              </Button>
            </li>
          );
        })}
        {loading && (
          <li className="flex items-center gap-2 py-2 text-xs text-slate-400">
            <Loader2 size={12} className="animate-spin" aria-hidden />
            加载中…
          </li>
        )}
        {!loading && visible.length === 0 && (
          <li className="py-6 text-center text-sm text-slate-400">
            {rows.length === 0 ? "还没有探测记录" : "当前筛选条件下没有记录"}
          </li>
        )}
      </ul>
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
