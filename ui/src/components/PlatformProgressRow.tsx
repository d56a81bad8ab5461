import {
  callCountText,
  endedRowText,
  type ProgressEntry,
} from "../lib/progress";
import { platformName } from "../lib/tables";
import { Button } from "./Button";

const PROGRESS_STEP = 10;

export function PlatformProgressRow({
  entry,
  canReprobe,
  onReprobe,
}: {
  entry: ProgressEntry;
  canReprobe: boolean;
  onReprobe: (platform: string) => void;
}) {
  return (
    <li
      data-platform={entry.platform}
      className="rounded-lg border border-slate-100 px-3 py-2 dark:border-slate-800"
    >
      <div className="flex items-center justify-between gap-3">
        <span className="font-medium">{platformName(entry.platform)}</span>
        <RowStatus
          entry={entry}
          canReprobe={canReprobe}
          onReprobe={onReprobe}
        />
      </div>
      {entry.status === "running" && <RunningDetail entry={entry} />}
      {entry.error && (
        <p
          className="mt-1 truncate text-xs text-rose-700 dark:text-rose-300"
          title={entry.error}
          // The platform's own words, in the frame the log gives them.
          data-outside-text
        >
          {entry.error}
        </p>
      )}
    </li>
  );
}

function RowStatus({
  entry,
  canReprobe,
  onReprobe,
}: {
  entry: ProgressEntry;
  canReprobe: boolean;
  onReprobe: (platform: string) => void;
}) {
  if (entry.status === "running") {
    return (
      <span className="text-xs text-slate-500 tabular-nums">
        {callCountText(entry)}
      </span>
    );
  }
  if (entry.status === "paused_429") {
    return (
      <span className="flex items-center gap-2 text-xs text-amber-600 dark:text-amber-400">
        {endedRowText(entry)}
        {canReprobe && (
          <Button
            className="px-2 py-0.5 text-xs"
            title="配额恢复后点此，单独重跑该平台（当前项目启用的问题）"
            onClick={() => onReprobe(entry.platform)}
          >
            重新探测
          </Button>
        )}
      </span>
    );
  }
  const failedAll = entry.ok === 0 && entry.failed > 0;
  return (
    <span
      className={`text-xs ${failedAll ? "text-rose-700 dark:text-rose-300" : "text-emerald-600 dark:text-emerald-400"}`}
    >
      {endedRowText(entry)}
    </span>
  );
}

function RunningDetail({ entry }: { entry: ProgressEntry }) {
  const done = entry.ok + entry.failed;
  const total = Math.max(entry.total, done);
  const pct = total > 0 ? (done / total) * 100 : 0;
  // Read out in steps of a tenth, named with the platform: a bar that
  // changes with every call is spoken faster than a listener can follow,
  // and a bare percentage does not say whose it is.
  const step = Math.floor(pct / PROGRESS_STEP) * PROGRESS_STEP;
  const name = platformName(entry.platform);
  return (
    <>
      <div
        role="progressbar"
        aria-label={`${name} 探测进度`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={step}
        aria-valuetext={`${name} ${step}%`}
        className="mt-1.5 h-1.5 overflow-hidden rounded bg-slate-100 dark:bg-slate-800"
      >
        <div
          className="h-full bg-primary transition-all"
          style={{ width: `${pct}%` }}
        />
      </div>
      <p className="mt-1 truncate text-xs text-slate-400">
        {entry.qIndex > 0
          ? `第 ${entry.qIndex}/${entry.qTotal} 题 · 第 ${entry.sample}/${entry.samples} 次采样 ·「${entry.question}…」`
          : "准备中…"}
      </p>
    </>
  );
}
