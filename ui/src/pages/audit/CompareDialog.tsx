import { FileText } from "lucide-react";
import { useState } from "react";
import { api } from "../../api";
import { Button } from "../../components/Button";
import { Modal } from "../../components/Modal";
import { PanelState } from "../../components/PanelState";
import { useCommand } from "../../components/useCommand";
import {
  changeText,
  COMPARE_LABELS,
  compareState,
  dateTime,
  orderPair,
  previousOf,
  type AuditSummary,
  type CompareState,
} from "../../lib/audit";
import { runAction } from "../../lib/action";
import { errorText, failure, success } from "../../lib/messages";
import { useToastStore } from "../../stores/toast";

/** An audit's score; one that could not be scored counts as 0 here. */
const score = (s: number | null) => s ?? 0;

/** Which record the chosen one is compared with. */
export function ComparePicker({
  audits,
  target,
  onPick,
  onClose,
}: {
  audits: AuditSummary[];
  target: AuditSummary;
  onPick: (other: AuditSummary) => void;
  onClose: () => void;
}) {
  const previous = previousOf(audits, target);
  return (
    <Modal
      title={`这条（${(target.score ?? 0).toFixed(1)} 分 · ${dateTime(target.createdAt)}）要和哪一次对比？`}
      onClose={onClose}
    >
      <ul className="space-y-1 text-sm">
        {audits
          .filter((a) => a.id !== target.id)
          .map((a) => (
            <li key={a.id}>
              <button
                type="button"
                className="w-full rounded px-2 py-1 text-left hover:bg-slate-100 dark:hover:bg-slate-800"
                onClick={() => onPick(a)}
              >
                {(a.score ?? 0).toFixed(1)} 分 · {a.url} ·{" "}
                {dateTime(a.createdAt)}
                {previous?.id === a.id && (
                  <span className="ml-2 rounded bg-primary/10 px-1 text-xs text-primary">
                    上次
                  </span>
                )}
              </button>
            </li>
          ))}
      </ul>
    </Modal>
  );
}

export function CompareDialog({
  audits,
  pair,
  onClose,
}: {
  audits: AuditSummary[];
  pair: [AuditSummary, AuditSummary];
  onClose: () => void;
}) {
  const [baseline, target] = orderPair(audits, pair[0], pair[1]);
  const loaded = useCommand(
    () => api.compareAudits(baseline.id, target.id),
    [baseline.id, target.id],
  );
  const [filter, setFilter] = useState<CompareState | "all">("all");
  const c = loaded.data;
  const rows = (c?.checks ?? []).map((row) => ({
    row,
    state: compareState(row.own.status, row.competitor.status),
  }));
  const count = (s: CompareState) => rows.filter((r) => r.state === s).length;

  const exportCompare = async () => {
    const toast = useToastStore.getState().show;
    await runAction(
      async () => {
        const path = await api.exportAuditCompare(baseline.id, target.id);
        await api.openReportPreview(path);
        toast(
          success(
            `对比报告已在预览窗打开——可直接打印 / 保存为 PDF；文件在 reports 目录：${path}`,
          ),
        );
      },
      {
        report: toast,
        describe: (err) => failure(`导出对比报告失败：${errorText(err)}`),
      },
    );
  };

  return (
    <Modal
      title="体检对比：基线 → 对比对象"
      onClose={onClose}
      width="lg"
      footer={
        <Button onClick={() => void exportCompare()}>
          <FileText size={14} aria-hidden />
          导出对比报告
        </Button>
      }
    >
      <p className="mb-2 text-xs text-slate-500">
        基线 = 整改前的记录；对比对象 = 整改后的新体检。
      </p>
      <PanelState
        loading={loaded.loading}
        error={loaded.error}
        empty={c === null}
        emptyText=""
      >
        {c && (
          <div className="space-y-3" data-testid="audit-compare">
            <p className="text-lg">
              {score(c.own.score).toFixed(1)} →{" "}
              {score(c.competitor.score).toFixed(1)}{" "}
              <span className="text-sm">
                {changeText(
                  score(c.competitor.score),
                  score(c.own.score),
                  "持平",
                )}
              </span>
            </p>
            <table className="w-full text-xs">
              <tbody>
                {(c.own.groups ?? []).map((g, i) => {
                  // Groups are in registry order on both sides; an older record may have fewer.
                  // A stored group lacking its score shows 0, as the report does.
                  const was = g.score ?? 0;
                  const now = c.competitor.groups?.at(i)?.score ?? 0;
                  return (
                    <tr
                      key={g.key ?? i}
                      className="border-t border-slate-100 dark:border-slate-800"
                    >
                      <td className="py-1">{g.label}</td>
                      <td>{was.toFixed(1)}</td>
                      <td>{changeText(now, was, "持平")}</td>
                      <td>{now.toFixed(1)}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            <div className="flex flex-wrap gap-1 text-xs">
              <Button
                variant={filter === "all" ? "primary" : "secondary"}
                className="!py-0.5"
                onClick={() => setFilter("all")}
              >
                全部 {rows.length}
              </Button>
              {(Object.keys(COMPARE_LABELS) as CompareState[]).map((s) => (
                <Button
                  key={s}
                  variant={filter === s ? "primary" : "secondary"}
                  className="!py-0.5"
                  onClick={() => setFilter(s)}
                >
                  {COMPARE_LABELS[s]} {count(s)}
                </Button>
              ))}
            </div>
            <ul className="space-y-1 text-xs">
              {rows
                .filter((r) => filter === "all" || r.state === filter)
                .map(({ row, state }) => (
                  <li key={row.id}>
                    <span className="font-medium">{COMPARE_LABELS[state]}</span>{" "}
                    {row.title}
                    {state !== "kept" && (
                      <div className="pl-4 text-slate-500">
                        <p>基线：{row.own.detail ?? ""}</p>
                        <p>现状：{row.competitor.detail ?? ""}</p>
                      </div>
                    )}
                  </li>
                ))}
            </ul>
          </div>
        )}
      </PanelState>
    </Modal>
  );
}
