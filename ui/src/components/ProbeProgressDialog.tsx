import { useShallow } from "zustand/react/shallow";
import { failure } from "../lib/messages";
import { runSummary } from "../lib/progress";
import { useProbeStore } from "../stores/probe";
import { reprobePlatform } from "../stores/reprobe";
import { Button } from "./Button";
import { MessageLine } from "./MessageLine";
import { Modal } from "./Modal";
import { PlatformProgressRow } from "./PlatformProgressRow";
import { useProbeAnnouncements } from "./useProbeAnnouncements";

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
  useProbeAnnouncements();
  const entries = Object.values(platforms);
  if (!modalOpen || (!running && entries.length === 0)) return null;

  const { inProgress, allFailed, title, text } = runSummary(
    entries,
    running,
    analyzing,
  );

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
      {!inProgress && !allFailed && !analyzing && analysisError ? (
        <MessageLine msg={failure(analysisError)} className="mb-3" />
      ) : (
        <p
          className={`mb-3 ${allFailed ? "text-rose-700 dark:text-rose-300" : "text-slate-500 dark:text-slate-400"}`}
        >
          {text}
        </p>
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
