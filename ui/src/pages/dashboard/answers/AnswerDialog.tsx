import { ChevronDown, ChevronUp } from "lucide-react";
import { useId, useRef, useState } from "react";
import { api, type Project } from "../../../api";
import { Button } from "../../../components/Button";
import { MessageLine } from "../../../components/MessageLine";
import { Modal } from "../../../components/Modal";
import { useAction } from "../../../components/useAction";
import { useAnnounce } from "../../../components/useAnnounce";
import { useScrollRegion } from "../../../components/useScrollRegion";
import {
  brandTerms,
  competitorTerms,
  highlight,
  type AnswerRow,
} from "../../../lib/answers";
import { hostOf, isOwnHost } from "../../../lib/dashboard";
import {
  readStoredCitations,
  readStoredJudgement,
  readStoredOverride,
  storedOverride,
} from "../../../lib/lenient";
import type { Json } from "../../../api";
import { failure, type Message } from "../../../lib/messages";
import { platformName } from "../../../lib/tables";
import {
  asciiDigits,
  RANK_RANGE,
  readWholeNumber,
} from "../../../lib/wholeNumber";

const RANK_TEXT = `名次须为 ${RANK_RANGE.min} 到 ${RANK_RANGE.max} 之间的整数，留空表示无名次`;

/** One answer with its matches marked, and the manual correction of its judgement. */
export function AnswerDialog({
  row,
  project,
  onClose,
  onSaved,
}: {
  row: AnswerRow;
  project: Project | null;
  onClose: () => void;
  /** The correction as the back end now stores it. */
  onSaved: (override: Json) => void;
}) {
  const brand = brandTerms(project?.brandName ?? "", project?.aliases ?? []);
  // The judgement and the correction are stored JSON, perhaps of an older version.
  const judgement = readStoredJudgement(row.details);
  const override = readStoredOverride(row.manualOverride);
  const comps = competitorTerms(
    project?.competitors ?? [],
    judgement.competitors,
  );
  const segments = highlight(row.content, brand, comps);
  const matches = segments.filter((s) => s.index >= 0).length;
  const [at, setAt] = useState(0);
  const refs = useRef<Map<number, HTMLElement>>(new Map());
  const judged = row.details !== null || row.sentiment !== "";
  const [mentioned, setMentioned] = useState(
    override ? override.mentioned : row.mentioned,
  );
  const [rank, setRank] = useState(
    override && override.rank !== null
      ? String(override.rank)
      : row.rank
        ? String(row.rank)
        : "",
  );
  const [sentiment, setSentiment] = useState(
    override?.sentiment || row.sentiment || "neutral",
  );
  const [note, setNote] = useState(override?.note ?? "");
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<Message | null>(null);
  const saving = useAction(setError);
  const busy = saving.pending;
  const site = hostOf(
    project?.website?.includes("://")
      ? project.website
      : `https://${project?.website ?? ""}`,
  );
  const hosts = [
    ...new Set(readStoredCitations(row.citations).map(hostOf).filter(Boolean)),
  ].slice(0, 8);
  const evidence = judgement.evidence;
  const answerBox = useScrollRegion<HTMLDivElement>("回答全文");

  const go = (i: number) => {
    if (matches === 0) return;
    const next = (i + matches) % matches;
    setAt(next);
    refs.current.get(next)?.scrollIntoView?.({ block: "center" });
  };

  // The rank is refused as it is typed, next to its field; nothing is
  // dropped from it unsaid (a minus sign taken away would turn -3 into 3).
  const rankRead = readWholeNumber(rank, RANK_RANGE);
  const rankWrong =
    rankRead.kind === "invalid" || rankRead.kind === "outOfRange";
  const rankErrorId = useId();
  // Read out when a correction has just been stored, not when the dialog
  // opens on one stored before.
  useAnnounce(saved && !error ? "✓ 已记录" : "");

  const save = () => {
    setSaved(false);
    setError(null);
    const read = rankRead;
    if (read.kind === "invalid" || read.kind === "outOfRange") return;
    const r = read.kind === "number" ? read.value : null;
    return saving.run(async () => {
      await api.setManualOverride(row.snapshotId, {
        mentioned,
        rank: r,
        sentiment,
        note,
      });
      onSaved(storedOverride({ mentioned, rank: r, sentiment, note }));
      setSaved(true);
    });
  };

  return (
    <Modal
      title={`${platformName(row.provider)} · ${row.question}`}
      onClose={onClose}
      width="lg"
      bodyLabel="回答与人工修正"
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
      {/* At most a third of the window, so that the correction form below
          stays in view in the smallest window. */}
      <div
        {...answerBox}
        className="max-h-[min(18rem,30vh)] overflow-y-auto whitespace-pre-wrap rounded-lg bg-slate-50 p-3 text-sm wrap-anywhere focus-visible:-outline-offset-2 dark:bg-slate-800/50"
      >
        {segments.map((s, i) =>
          s.kind === "plain" ? (
            <span key={i}>{s.text}</span>
          ) : (
            <mark
              key={i}
              ref={(el) => {
                if (el) refs.current.set(s.index, el);
              }}
              className={`rounded px-0.5 text-slate-900 dark:text-white ${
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
        disabled={!judged}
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
            aria-invalid={rankWrong || undefined}
            aria-describedby={rankWrong ? rankErrorId : undefined}
            className="w-16 rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
            value={rank}
            onChange={(e) => setRank(asciiDigits(e.target.value))}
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
        {rankWrong && (
          <MessageLine id={rankErrorId} msg={failure(RANK_TEXT)} steady />
        )}
        <input
          aria-label="备注"
          placeholder="备注（可选）"
          className="w-full rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
          value={note}
          onChange={(e) => setNote(e.target.value)}
        />
        <div className="flex items-center gap-2">
          <Button variant="primary" busy={busy} onClick={() => void save()}>
            保存修正
          </Button>
          {(override || saved) && !error && (
            <span className="text-xs text-emerald-600">✓ 已记录</span>
          )}
          {error && <MessageLine msg={error} />}
        </div>
      </fieldset>
    </Modal>
  );
}
