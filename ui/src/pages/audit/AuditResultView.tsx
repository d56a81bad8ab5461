import { ChevronDown, ChevronRight, FileText } from "lucide-react";
import { useState } from "react";
import { api } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import {
  scoreTone,
  STATUS_LABELS,
  todoList,
  type AuditRecord,
} from "../../lib/audit";
import { runAction } from "../../lib/action";
import { errorText, failure, success } from "../../lib/messages";
import { useToastStore } from "../../stores/toast";

export async function exportAudit(id: string) {
  const toast = useToastStore.getState().show;
  await runAction(
    async () => {
      const path = await api.exportSiteAudit(id);
      await api.openReportPreview(path);
      toast(
        success(
          `体检报告已在预览窗打开——可直接打印 / 保存为 PDF；文件在 reports 目录：${path}`,
        ),
      );
    },
    {
      report: toast,
      describe: (err) => failure(`导出体检报告失败：${errorText(err)}`),
    },
  );
}

export function AuditResultView({ audit }: { audit: AuditRecord }) {
  const checks = audit.checks ?? [];
  const groups = audit.groups ?? [];
  const score = audit.score ?? 0;
  const todo = todoList(checks);
  const [open, setOpen] = useState<Set<string>>(
    () => new Set(groups[0] ? [groups[0].key] : []),
  );
  return (
    <div className="space-y-4" data-testid="audit-result">
      <Card
        title="官网 GEO 体检总分"
        actions={
          <Button onClick={() => void exportAudit(audit.id)}>
            <FileText size={14} aria-hidden />
            导出报告
          </Button>
        }
      >
        <div className="flex flex-wrap items-center gap-6">
          <p className={`text-4xl font-semibold ${scoreTone(score)}`}>
            {audit.score === null ? "—" : score.toFixed(1)}
            <span className="text-base text-slate-400"> / 100</span>
          </p>
          <div className="text-xs text-slate-500">
            <p>
              五组加权：AI 爬虫可达 30 · 结构化数据 25 · 内容结构 20 ·
              可引用信号 15 · 品牌与基础
              10；通过得满分，待优化得一半，未通过不得分。
            </p>
            <p className="mt-1">
              检查 {checks.length} 项，通过{" "}
              {checks.filter((c) => c.status === "pass").length} 项 · 抓取{" "}
              {audit.pages ?? 1} 页
            </p>
          </div>
        </div>
        <ul className="mt-3 space-y-1.5">
          {groups.map((g) => {
            // A group's score is out of 100; its weight is its share of
            // the total, so it adds score × weight / 100 points.
            const pct = Math.min(100, Math.max(0, g.score));
            return (
              <li key={g.key} className="flex items-center gap-2 text-xs">
                <span className="w-24">{g.label}</span>
                <span className="h-2 flex-1 rounded bg-slate-100 dark:bg-slate-800">
                  <span
                    className={`block h-2 rounded ${pct >= 80 ? "bg-emerald-500" : pct >= 50 ? "bg-amber-500" : "bg-rose-500"}`}
                    style={{ width: `${pct}%` }}
                  />
                </span>
                <span className="w-16 text-right">
                  {((g.score * g.weight) / 100).toFixed(1)} / {g.weight}
                </span>
              </li>
            );
          })}
        </ul>
      </Card>
      {audit.ai && (
        <Card title="内容可引用度（AI 评估）">
          <p
            className={`text-2xl font-semibold ${scoreTone(audit.ai.score ?? 0)}`}
          >
            {audit.ai.score ?? "—"}
          </p>
          <ul className="mt-2 space-y-0.5 text-sm">
            {(audit.ai.strengths ?? []).map((s) => (
              <li key={s} className="text-emerald-700 dark:text-emerald-300">
                ✓ {s}
              </li>
            ))}
            {(audit.ai.fixes ?? []).map((s) => (
              <li key={s}>→ {s}</li>
            ))}
          </ul>
        </Card>
      )}
      <Card title={`整改清单 · ${todo.length} 项待整改`}>
        {todo.length === 0 ? (
          <p className="text-sm text-emerald-600">全部检查项已通过。</p>
        ) : (
          <ul className="space-y-1 text-sm">
            {todo.map((c) => (
              <li key={c.id}>
                <span
                  className={
                    c.status === "fail" ? "text-rose-600" : "text-amber-600"
                  }
                >
                  {STATUS_LABELS[c.status]}
                </span>{" "}
                {c.title}
                {c.fix && <span className="text-slate-500"> → {c.fix}</span>}
              </li>
            ))}
          </ul>
        )}
      </Card>
      <Card title="检查项明细">
        {groups.map((g) => {
          const mine = checks.filter((c) => c.group === g.key);
          const isOpen = open.has(g.key);
          return (
            <div
              key={g.key}
              className="border-t border-slate-100 py-1 first:border-0 dark:border-slate-800"
            >
              <button
                type="button"
                className="flex w-full items-center gap-2 text-left text-sm"
                onClick={() => {
                  const next = new Set(open);
                  if (isOpen) next.delete(g.key);
                  else next.add(g.key);
                  setOpen(next);
                }}
              >
                {isOpen ? (
                  <ChevronDown size={14} />
                ) : (
                  <ChevronRight size={14} />
                )}
                {g.label}
                <span className="text-xs text-slate-400">
                  {mine.filter((c) => c.status === "pass").length}/{mine.length}
                </span>
              </button>
              {isOpen && (
                <ul className="space-y-1 py-1 pl-6 text-xs">
                  {mine.map((c) => (
                    <li key={c.id}>
                      <span
                        className={
                          c.status === "pass"
                            ? "text-emerald-600"
                            : c.status === "warn"
                              ? "text-amber-600"
                              : "text-rose-600"
                        }
                      >
                        {STATUS_LABELS[c.status] ?? c.status}
                      </span>{" "}
                      <span className="font-medium">{c.title}</span>{" "}
                      <span className="text-slate-500">{c.detail}</span>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          );
        })}
        <p className="mt-2 text-xs text-slate-400">
          抓取自 {audit.url} · 规则检查全部本地执行，AI 评审仅供参考
        </p>
      </Card>
    </div>
  );
}
