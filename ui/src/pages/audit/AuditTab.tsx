import { Loader2, Play } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { api } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { seriesInWords } from "../../lib/chartText";
import { Chart, type ChartOption } from "../../components/Chart";
import { MessageLine } from "../../components/MessageLine";
import { useCommand } from "../../components/useCommand";
import { axisTooltip, LEGEND_GRID_TOP, topLegend } from "../../lib/chartParts";
import { useChartColors } from "../../components/useChartColors";
import {
  VERIFY_DEBOUNCE_MS,
  VerificationWidget,
} from "../../components/VerificationWidget";
import {
  changeText,
  dateTime,
  hostLabel,
  recheckPair,
  scoreTone,
  type AuditRecord,
  type AuditSummary,
} from "../../lib/audit";
import { rowName } from "../../lib/names";
import { runAction } from "../../lib/action";
import {
  failure,
  failureMessage,
  success,
  type Message,
} from "../../lib/messages";
import { AuditResultView, exportAudit } from "./AuditResultView";
import { CompareDialog, ComparePicker } from "./CompareDialog";
import { ScopePanel } from "./ScopePanel";
import { useAnnounce } from "../../components/useAnnounce";
import { nextAuditSeq, startAudit, useAuditStore } from "../../stores/audit";

/** A history row as its buttons' names carry it: the site and the time. */
const auditRowText = (a: AuditSummary) =>
  `${hostLabel(a.url)} ${dateTime(a.createdAt)}`;

export function AuditTab({ projectId }: { projectId: string }) {
  const colors = useChartColors();
  const [url, setUrl] = useState("");
  // The address whose verification is shown: read once typing pauses, so the
  // line does not come and go with every key; hidden meanwhile, as what it
  // showed belonged to the address before.
  const [verifyUrl, setVerifyUrl] = useState("");
  const [error, setError] = useState<Message | null>(null);
  // The empty address is the field's error: the message describes it.
  const [urlMissing, setUrlMissing] = useState(false);
  // How the last audit ended, told to whoever starts the next one.
  const [outcome, setOutcome] = useState<Message | null>(null);
  const errorId = useId();
  const outcomeId = useId();
  // Where an attempt ends, the focus goes to the line that says how (the
  // failure, which also describes an empty address field, or the score): a
  // screen reader speaks the line as it takes the focus, and says nothing
  // of a text field that a script focuses, or of a button focused again.
  // The audit runs in the store: a page entered again in the middle of one
  // shows it running, and then its stored result.
  const auditRun = useAuditStore((s) => s.runs[projectId]);
  const running = auditRun !== undefined;
  const stage = auditRun?.stage ?? "";
  const finished = useAuditStore((s) => s.finished[projectId]);
  const [opened, setOpened] = useState<{
    audit: AuditRecord;
    seq: number;
  } | null>(null);
  // The audit opened from the history, or the one that ended last.
  const result =
    (opened && (!finished || opened.seq > finished.seq)
      ? opened.audit
      : finished?.audit) ?? null;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const [strip, setStrip] = useState(false);
  const [picking, setPicking] = useState<AuditSummary | null>(null);
  const [pair, setPair] = useState<[AuditSummary, AuditSummary] | null>(null);
  const history = useCommand(
    () => api.listSiteAudits(projectId, 20),
    [projectId, finished?.seq],
  );
  const audits = history.data ?? [];

  useEffect(() => {
    const t = setTimeout(() => setVerifyUrl(url.trim()), VERIFY_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [url]);

  useEffect(() => {
    api.project(projectId).then(
      (p) => setUrl((u) => (u.trim() ? u : p.website)),
      (err: unknown) => setError(failureMessage(err)),
    );
  }, [projectId]);

  // Each stage is read out as it starts: an audit takes a while.
  useAnnounce(running ? stage : "");

  const run = async (address = url) => {
    const target = address.trim();
    if (!target) {
      setUrlMissing(true);
      setError(failure("请先输入要体检的官网地址"));
      return;
    }
    if (running) return;
    setUrlMissing(false);
    setError(null);
    setOutcome(null);
    const audit = await startAudit(projectId, target, () =>
      mounted.current ? setError : null,
    );
    if (audit && mounted.current) {
      setStrip(true);
      setOutcome(
        success(
          `官网 GEO 体检总分 ${audit.score === null ? "—" : audit.score.toFixed(1)} / 100`,
        ),
      );
    }
  };

  const open = (id: string) =>
    runAction(
      async () => {
        const audit = await api.getSiteAudit(id);
        setOpened({ audit, seq: nextAuditSeq() });
      },
      { report: setError },
    );

  const ownLatest = audits.find((a) => !a.isCompetitor);
  const recheck = strip ? recheckPair(audits) : null;
  // The project's own site first, so that it is drawn in the preset's colour.
  const addresses = [
    ...new Set([
      ...audits.filter((a) => !a.isCompetitor).map((a) => a.url),
      ...audits.map((a) => a.url),
    ]),
  ];
  const chrono = [...audits].reverse();
  const auditTimes = chrono.map((a) => dateTime(a.createdAt));
  const auditLines = addresses.map((address) => ({
    name: audits.some((a) => a.url === address && a.isCompetitor)
      ? `竞品 · ${hostLabel(address)}`
      : "本项目官网",
    values: chrono.map((a) => (a.url === address ? a.score : null)),
  }));
  const trend: ChartOption = {
    tooltip: axisTooltip(colors, "score"),
    legend: topLegend(colors),
    grid: { left: 40, right: 16, top: LEGEND_GRID_TOP, bottom: 24 },
    xAxis: {
      type: "category",
      data: chrono.map((a) => dateTime(a.createdAt)),
      axisLabel: { color: colors.text },
    },
    yAxis: {
      type: "value",
      min: 0,
      max: 100,
      axisLabel: { color: colors.text },
      splitLine: { lineStyle: { color: colors.splitLine } },
    },
    series: addresses.map((address) => {
      const competitor = audits.some(
        (a) => a.url === address && a.isCompetitor,
      );
      return {
        name: competitor ? `竞品 · ${hostLabel(address)}` : "本项目官网",
        type: "line",
        connectNulls: true,
        ...(competitor ? { lineStyle: { type: "dashed" } } : {}),
        data: chrono.map((a) => (a.url === address ? a.score : null)),
      };
    }),
  };

  return (
    <div className="space-y-4">
      <Card>
        <form
          className="flex flex-wrap gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void run();
          }}
        >
          <input
            aria-label="官网地址"
            aria-invalid={urlMissing || undefined}
            aria-describedby={urlMissing ? errorId : undefined}
            placeholder="https://www.example.com（需先完成站点验证）"
            className="min-w-0 flex-1 rounded border border-slate-200 bg-transparent px-2 py-1.5 text-sm dark:border-slate-700"
            value={url}
            onChange={(e) => {
              setUrl(e.target.value);
              setUrlMissing(false);
            }}
          />
          <Button
            type="submit"
            variant="primary"
            busy={running}
            aria-describedby={
              urlMissing
                ? undefined
                : error
                  ? errorId
                  : outcome
                    ? outcomeId
                    : undefined
            }
          >
            {running ? (
              <Loader2 size={14} className="animate-spin" aria-hidden />
            ) : (
              <Play size={14} aria-hidden />
            )}
            开始体检
          </Button>
        </form>
        {running && stage && (
          <p className="mt-2 text-sm text-primary">{stage}</p>
        )}
        {error && (
          <MessageLine id={errorId} msg={error} className="mt-2" focus />
        )}
        {outcome && !error && (
          <MessageLine
            id={outcomeId}
            msg={outcome}
            className="mt-2"
            announced
            focus
          />
        )}
        <p className="mt-2 text-xs text-slate-500">
          {ownLatest
            ? `本项目官网最近一次体检：${(ownLatest.score ?? 0).toFixed(1)} 分（${dateTime(ownLatest.createdAt)}）`
            : "本项目官网还没有体检记录"}
          。
        </p>
        <div className="mt-3">
          {verifyUrl === url.trim() && (
            <VerificationWidget url={verifyUrl} onVerified={() => void run()} />
          )}
        </div>
      </Card>
      {recheck &&
        recheck.now.score !== null &&
        recheck.before.score !== null && (
          <div className="flex flex-wrap items-center gap-3 rounded-xl bg-sky-50 px-4 py-2 text-sm ring-1 ring-sky-200 dark:bg-sky-950/30 dark:ring-sky-900">
            <span>
              整改复查：本次 {recheck.now.score.toFixed(1)} 分，上次{" "}
              {recheck.before.score.toFixed(1)} 分{" "}
              {changeText(recheck.now.score, recheck.before.score, "（持平）")}
            </span>
            <Button
              className="!py-0.5"
              onClick={() => setPair([recheck.before, recheck.now])}
            >
              查看完整对比
            </Button>
            <Button
              variant="ghost"
              className="!py-0.5"
              onClick={() => setStrip(false)}
            >
              收起
            </Button>
          </div>
        )}
      {result && <AuditResultView audit={result} />}
      <Card title="体检历史">
        {audits.length >= 2 && (
          <Chart
            option={trend}
            height={200}
            {...seriesInWords(
              "体检总分历史",
              "时间",
              auditTimes,
              auditLines,
              "score",
            )}
          />
        )}
        {audits.length === 1 && (
          <p className="mb-2 text-xs text-slate-500">
            已保存 1
            次体检——再体检一次后，记录旁会出现「对比」按钮，可查看哪些问题已改善、哪些仍待整改。
          </p>
        )}
        {audits.length === 0 && !history.loading && (
          <p className="text-sm text-slate-400">还没有体检记录</p>
        )}
        <ul
          role="list"
          className="space-y-1 text-sm"
          data-testid="audit-history"
        >
          {audits.map((a) => (
            <li key={a.id} className="flex items-center gap-2">
              <button
                type="button"
                className="flex min-w-0 flex-1 items-center gap-2 text-left hover:underline"
                onClick={() => void open(a.id)}
              >
                <span
                  className={`w-12 font-semibold ${scoreTone(a.score ?? 0)}`}
                >
                  {(a.score ?? 0).toFixed(1)}
                </span>
                <span className="truncate">{a.url}</span>
                {a.isCompetitor && (
                  <span className="rounded bg-rose-100 px-1 text-xs text-rose-700">
                    竞品
                  </span>
                )}
                {a.hasAi && (
                  <span className="rounded bg-violet-100 px-1 text-xs text-violet-700">
                    AI 评审
                  </span>
                )}
              </button>
              <Button
                variant="ghost"
                className="!py-0.5 text-xs"
                aria-label={rowName("导出报告", auditRowText(a))}
                onClick={() => void exportAudit(a.id)}
              >
                导出报告
              </Button>
              {audits.length > 1 && (
                <Button
                  variant="ghost"
                  className="!py-0.5 text-xs"
                  aria-label={rowName("对比", auditRowText(a))}
                  onClick={() => setPicking(a)}
                >
                  对比
                </Button>
              )}
              <span className="text-xs text-slate-400">
                {dateTime(a.createdAt)}
              </span>
            </li>
          ))}
        </ul>
      </Card>
      <ScopePanel url={url} version={finished?.seq ?? 0} />
      {picking && (
        <ComparePicker
          audits={audits}
          target={picking}
          onClose={() => setPicking(null)}
          onPick={(other) => {
            setPair([picking, other]);
            setPicking(null);
          }}
        />
      )}
      {pair && (
        <CompareDialog
          audits={audits}
          pair={pair}
          onClose={() => setPair(null)}
        />
      )}
    </div>
  );
}
