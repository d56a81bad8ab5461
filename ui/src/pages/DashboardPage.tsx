import { Eye, FileDown, FileText, Loader2, Radar } from "lucide-react";
import { useState } from "react";
import { api } from "../api";
import { opener } from "../bridge";
import { Button } from "../components/Button";
import { EmptyState } from "../components/EmptyState";
import { FlashLine } from "../components/FlashLine";
import { PageHeader } from "../components/PageHeader";
import { useFlash } from "../components/useFlash";
import { failureMessage } from "../lib/messages";
import { useProbeStore } from "../stores/probe";
import { useProjectsStore } from "../stores/projects";
import { CostDialog } from "./dashboard/CostDialog";
import { useProbeStart } from "./dashboard/useProbeStart";

export function DashboardPage() {
  const projectId = useProjectsStore((s) => s.activeId);
  const running = useProbeStore((s) => s.running);
  const analyzing = useProbeStore((s) => s.analyzing);
  const modalOpen = useProbeStore((s) => s.modalOpen);
  const setModalOpen = useProbeStore((s) => s.setModalOpen);
  const flash = useFlash();
  const probe = useProbeStart(projectId, flash.show);
  const [exporting, setExporting] = useState(false);

  const exportReport = async (brief: boolean) => {
    setExporting(true);
    try {
      const path = await api.exportReport(projectId, brief);
      await api.openReportPreview(path);
      flash.show(
        `✓ ${brief ? "简版" : "详版"}报告已在预览窗打开——可直接打印 / 保存为 PDF；文件在 reports 目录`,
      );
    } catch (err) {
      flash.show(failureMessage(err));
    } finally {
      setExporting(false);
    }
  };

  const exportCsv = async () => {
    setExporting(true);
    try {
      const path = await api.exportCsv(projectId);
      flash.show(`✓ CSV 已导出：${path}`);
      await opener.revealItemInDir(path).catch(() => {});
    } catch (err) {
      flash.show(failureMessage(err));
    } finally {
      setExporting(false);
    }
  };

  return (
    <>
      <PageHeader
        page="dashboard"
        title="可见性看板"
        line="核心指标 = 提及率 / 首提率 / Top3 占位 / 名次 / 情绪（引用信源为 API 口径参考）"
        actions={
          <>
            {analyzing && (
              <span className="flex items-center gap-1 self-center text-xs text-slate-500">
                <Loader2 size={12} className="animate-spin" aria-hidden />
                数据解析中，完成后自动刷新
              </span>
            )}
            {running && !modalOpen && (
              <Button onClick={() => setModalOpen(true)}>
                <Eye size={14} aria-hidden />
                查看探测进度
              </Button>
            )}
            <Button
              disabled={exporting || !projectId}
              onClick={() => void exportReport(false)}
            >
              <FileText size={14} aria-hidden />
              详版报告
            </Button>
            <Button
              disabled={exporting || !projectId}
              onClick={() => void exportReport(true)}
            >
              <FileText size={14} aria-hidden />
              简版报告
            </Button>
            <Button
              disabled={exporting || !projectId}
              onClick={() => void exportCsv()}
            >
              <FileDown size={14} aria-hidden />
              CSV
            </Button>
            <Button
              variant="primary"
              disabled={running || probe.preparing || !projectId}
              onClick={() => void probe.prepare()}
            >
              <Radar size={14} aria-hidden />
              {running ? "探测中…" : "立即探测"}
            </Button>
          </>
        }
      />
      <FlashLine flash={flash} />
      <EmptyState text="还没有探测数据——配置品牌与平台后点右上角「立即探测」，以上指标和图表会自动生成" />
      {probe.plan && (
        <CostDialog
          plan={probe.plan}
          onCancel={probe.dismiss}
          onConfirm={(ids) => void probe.run(ids)}
        />
      )}
    </>
  );
}
