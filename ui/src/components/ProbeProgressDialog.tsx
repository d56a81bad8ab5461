import { useShallow } from "zustand/react/shallow";
import { failure } from "../lib/messages";
import { useProbeStore } from "../stores/probe";
import { reprobePlatform } from "../stores/reprobe";
import { Button } from "./Button";
import { MessageLine } from "./MessageLine";
import { Modal } from "./Modal";
import { PlatformProgressRow } from "./PlatformProgressRow";

/** Progress of the running probe, one row per platform; mounted over every page. */
export function ProbeProgressDialog() {
  const {
    modalOpen,
    running,
    analyzing,
    analysisError,
    platforms,
    finish,
    cancel,
    setModalOpen,
  } = useProbeStore(
    useShallow((s) => ({
      modalOpen: s.modalOpen,
      running: s.running,
      analyzing: s.analyzing,
      analysisError: s.analysisError,
      platforms: s.platforms,
      finish: s.finish,
      cancel: s.cancel,
      setModalOpen: s.setModalOpen,
    })),
  );
  const entries = Object.values(platforms);
  if (!modalOpen || (!running && entries.length === 0)) return null;

  // Before the first platform reports, a started run is still in progress.
  const inProgress =
    entries.some((e) => e.status === "running") ||
    (running && entries.length === 0);
  const anyPaused = entries.some((e) => e.status === "paused_429");

  const title = inProgress
    ? "探测进行中"
    : anyPaused
      ? "探测结束（有平台限流暂停）"
      : "探测完成";
  const text = inProgress
    ? "所有已配 Key 的平台并行探测，逐题平稳进行。可收起做其他事，完成后会在页面提示。"
    : analyzing
      ? "全部平台已处理——新数据解析中，完成后看板指标与图表自动刷新（无需切换项目）。"
      : "全部平台已处理，数据已入看板并刷新完成。";

  return (
    <Modal
      title={title}
      bodyLabel="各平台探测进度"
      // Escape collapses a running probe; it never cancels one.
      onEscape={inProgress ? () => setModalOpen(false) : finish}
      footer={
        inProgress ? (
          <>
            <Button onClick={cancel}>取消探测</Button>
            <Button variant="primary" onClick={() => setModalOpen(false)}>
              后台运行，收起
            </Button>
          </>
        ) : (
          <Button variant="primary" onClick={finish}>
            关闭
          </Button>
        )
      }
    >
      {!inProgress && !analyzing && analysisError ? (
        <MessageLine msg={failure(analysisError)} className="mb-3" />
      ) : (
        <p className="mb-3 text-slate-500 dark:text-slate-400">{text}</p>
      )}
      <ul className="space-y-2">
        {entries.map((e) => (
          <PlatformProgressRow
            key={e.platform}
            entry={e}
            // Re-running one platform replaces the run, so it waits until
            // no platform of this run is still working.
            canReprobe={!inProgress}
            onReprobe={(p) => void reprobePlatform(p)}
          />
        ))}
      </ul>
    </Modal>
  );
}
