import {
  AlertTriangle,
  Eye,
  FileDown,
  FileText,
  ListTree,
  Loader2,
  Radar,
} from "lucide-react";
import { memo, useEffect, useRef, useState } from "react";
import { api, type Question } from "../../api";
import { opener } from "../../bridge";
import { Button } from "../../components/Button";
import { EmptyState } from "../../components/EmptyState";
import { FlashLine } from "../../components/FlashLine";
import { PageHeader } from "../../components/PageHeader";
import { PanelState } from "../../components/PanelState";
import { SidePanel } from "../../components/SidePanel";
import { Tabs } from "../../components/Tabs";
import { useCommand } from "../../components/useCommand";
import { useFlash } from "../../components/useFlash";
import { useAction } from "../../components/useAction";
import { success } from "../../lib/messages";
import { useProbeStore, useProjectWork } from "../../stores/probe";
import { useProjectsStore } from "../../stores/projects";
import { AnswerDetails } from "./answers/AnswerDetails";
import { CalibreTab } from "./CalibreTab";
import { CompetitionTab } from "./competition/CompetitionTab";
import { CostDialog } from "./CostDialog";
import { OverviewTab } from "./OverviewTab";
import { keepMetrics, keptMetricsFor } from "./keptMetrics";
import { useProbeStart } from "./useProbeStart";

type DashboardTab = "overview" | "competition" | "caliber";

// The tabs stay drawn while hidden (see below): a redraw of the page (a tab
// change, a message) passes them by unless their figures changed.
const OverviewPanel = memo(OverviewTab);
const CompetitionPanel = memo(CompetitionTab);
const CalibrePanel = memo(CalibreTab);
const NO_QUESTIONS: Question[] = [];

const DASHBOARD_TABS = [
  { id: "overview", label: "总览" },
  { id: "competition", label: "竞争" },
  { id: "caliber", label: "口径" },
] as const;

export function DashboardPage() {
  const projectId = useProjectsStore((s) => s.activeId);
  // The run belongs to one project: another project's dashboard neither
  // shows it nor starts a second one meanwhile.
  const anyRunning = useProbeStore((s) => s.running);
  const running = useProbeStore((s) => s.running && s.projectId === projectId);
  const analyzing = useProbeStore((s) => s.analyzing);
  const working = useProjectWork(projectId);
  const analysisProgress = useProbeStore((s) => s.analysisProgress);
  const modalOpen = useProbeStore((s) => s.modalOpen);
  const setModalOpen = useProbeStore((s) => s.setModalOpen);
  const flash = useFlash();
  const probe = useProbeStart(projectId, flash.show);
  const isProbeOutcome = probe.isOutcome;
  const exporting = useAction(flash.show);
  const dataVersion = useProbeStore((s) => s.dataVersion);
  const [tab, setTab] = useState<DashboardTab>("overview");
  // A tab once opened stays drawn, hidden while another is shown: going
  // back to it shows its charts as they were instead of building them anew.
  // Another project starts with the tab in view alone, so that hidden tabs
  // do not load the new project's figures.
  const [opened, setOpened] = useState<{
    projectId: string;
    tabs: ReadonlySet<DashboardTab>;
  }>(() => ({ projectId, tabs: new Set([tab]) }));
  const openTabs: ReadonlySet<DashboardTab> =
    opened.projectId === projectId ? opened.tabs : new Set([tab]);
  const showTab = (t: DashboardTab) => {
    setTab(t);
    setOpened({
      projectId,
      tabs: openTabs.has(t) ? openTabs : new Set([...openTabs, t]),
    });
  };
  const [detailsPage, setDetailsPage] = useState(false);
  const [sidePanel, setSidePanel] = useState<{ sentiment: string } | null>(
    null,
  );
  const metrics = useCommand(
    async () => {
      return keepMetrics(
        projectId,
        dataVersion,
        await api.getMetrics(projectId),
      );
    },
    [projectId, dataVersion],
    projectId !== "",
    keptMetricsFor(projectId, dataVersion),
  );
  const questions = useCommand(
    () => api.listQuestions(projectId),
    [projectId, dataVersion],
    projectId !== "",
  );
  // A change of dataVersion means an analysis finished: say that the page took it in.
  const seenVersion = useRef(dataVersion);
  useEffect(() => {
    if (dataVersion === seenVersion.current) return;
    seenVersion.current = dataVersion;
    // The probe's own result (per platform, with rate-limit pauses) stays
    // readable, and so does the failure of a run in which no call got an
    // answer: the figures below reload either way.
    if (isProbeOutcome(flash.msg)) return;
    flash.show(success("探测新数据已解析入看板"));
  }, [dataVersion, flash, isProbeOutcome]);
  const m = metrics.data;
  const negatives = m?.sentimentDist?.negative ?? 0;

  const exportReport = (brief: boolean) =>
    exporting.run(async () => {
      const path = await api.exportReport(projectId, brief);
      await api.openReportPreview(path);
      flash.show(
        success(
          // The folder is named in full: "reports" alone is nowhere the user can find.
          `${brief ? "简版" : "详版"}报告已在预览窗打开——可直接打印 / 保存为 PDF；文件在 reports 目录：${path}`,
        ),
      );
    });

  const exportCsv = () =>
    exporting.run(async () => {
      const path = await api.exportCsv(projectId);
      flash.show(success(`CSV 已导出：${path}`));
      // The file is written; a folder that cannot be shown is still a
      // failure the user hears of.
      await opener.revealItemInDir(path);
    });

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
                {analysisProgress
                  ? `解析中 ${analysisProgress.done}/${analysisProgress.total}`
                  : "数据解析中，完成后自动刷新"}
              </span>
            )}
            {running && !modalOpen && (
              <Button onClick={() => setModalOpen(true)}>
                <Eye size={14} aria-hidden />
                查看探测进度
              </Button>
            )}
            <Button
              disabled={!projectId}
              onClick={() => setDetailsPage((v) => !v)}
            >
              <ListTree size={14} aria-hidden />
              探测明细
            </Button>
            <Button
              disabled={!projectId}
              busy={exporting.pending}
              onClick={() => void exportReport(false)}
            >
              <FileText size={14} aria-hidden />
              详版报告
            </Button>
            <Button
              disabled={!projectId}
              busy={exporting.pending}
              onClick={() => void exportReport(true)}
            >
              <FileText size={14} aria-hidden />
              简版报告
            </Button>
            <Button
              disabled={!projectId}
              busy={exporting.pending}
              onClick={() => void exportCsv()}
            >
              <FileDown size={14} aria-hidden />
              CSV
            </Button>
            <Button
              variant="primary"
              disabled={!projectId || (anyRunning && !running)}
              busy={running || probe.preparing}
              onClick={() => void probe.prepare()}
            >
              <Radar size={14} aria-hidden />
              {running ? "探测中…" : "立即探测"}
            </Button>
          </>
        }
      />
      <FlashLine flash={flash} />
      {!projectId ? (
        <EmptyState text="还没有项目——到「项目」页新建一个品牌项目" />
      ) : detailsPage ? (
        <div className="h-[calc(100vh-180px)]">
          <AnswerDetails
            key={`${projectId}-${dataVersion}`}
            projectId={projectId}
            onClose={() => setDetailsPage(false)}
          />
        </div>
      ) : (
        <PanelState
          loading={metrics.loading}
          error={metrics.error}
          empty={m === null}
          emptyText="还没有探测数据——配置品牌与平台后点右上角「立即探测」，以上指标和图表会自动生成"
        >
          {m && (
            <>
              {negatives > 0 && (
                <button
                  type="button"
                  onClick={() => setSidePanel({ sentiment: "negative" })}
                  className="mb-4 flex w-full items-center justify-between gap-2 rounded-xl bg-rose-50 px-4 py-3 text-left text-sm text-rose-700 ring-1 ring-rose-200 dark:bg-rose-950/40 dark:text-rose-200 dark:ring-rose-900"
                >
                  <span className="flex items-center gap-2">
                    <AlertTriangle size={16} aria-hidden />
                    最新一轮检测到 {negatives} 条负面表述，存在口碑风险
                  </span>
                  <span className="text-xs underline">查看明细</span>
                </button>
              )}
              <Tabs
                tabs={DASHBOARD_TABS}
                value={tab}
                onChange={showTab}
                label="看板视图"
              >
                {openTabs.has("overview") && (
                  <div hidden={tab !== "overview"}>
                    <OverviewPanel
                      projectId={projectId}
                      metrics={m}
                      questions={questions.data ?? NO_QUESTIONS}
                      dataVersion={dataVersion}
                      working={working}
                    />
                  </div>
                )}
                {openTabs.has("competition") && (
                  <div hidden={tab !== "competition"}>
                    <CompetitionPanel
                      key={dataVersion}
                      projectId={projectId}
                      metrics={m}
                    />
                  </div>
                )}
                {openTabs.has("caliber") && (
                  <div hidden={tab !== "caliber"}>
                    <CalibrePanel
                      key={dataVersion}
                      projectId={projectId}
                      metrics={m}
                    />
                  </div>
                )}
              </Tabs>
            </>
          )}
        </PanelState>
      )}
      {sidePanel && (
        <SidePanel label="探测明细" onClose={() => setSidePanel(null)}>
          <AnswerDetails
            projectId={projectId}
            initialSentiment={sidePanel.sentiment}
            onClose={() => setSidePanel(null)}
          />
        </SidePanel>
      )}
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
