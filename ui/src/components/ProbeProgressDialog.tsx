import { useId } from "react";
import { useShallow } from "zustand/react/shallow";
import { failure } from "../lib/messages";
import { runSummary } from "../lib/progress";
import { useProbeStore } from "../stores/probe";
import { reprobePlatform } from "../stores/reprobe";
import { Button } from "./Button";
import { MessageLine } from "./MessageLine";
import { Modal } from "./Modal";
import { PlatformProgressRow } from "./PlatformProgressRow";
import { useFocusOutcome } from "./useFocusOutcome";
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
  const outcomeId = useId();
  const entries = Object.values(platforms);
  const { inProgress, allFailed, title, text } = runSummary(
    entries,
    running,
    analyzing,
  );
  const shown = modalOpen && (running || entries.length > 0);
  // The end of the run is spoken where it is written: 关闭, named with the
  // outcome and described by its line, takes the focus (the dialog's
  // changed title alone raises no event a screen reader speaks).
  const closeRef = useFocusOutcome<HTMLButtonElement>(
    shown && !inProgress ? title : null,
  );
  if (!shown) return null;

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
          <Button
            // A new button, not 取消探测 relabelled: WebKitGTK tells of the
            // focus on it with its new name.
            key="close"
            ref={closeRef}
            variant="primary"
            aria-label={`关闭：${title}`}
            aria-describedby={outcomeId}
            onClick={finish}
          >
            关闭
          </Button>
        )
      }
    >
      {!inProgress && !allFailed && !analyzing && analysisError ? (
        <MessageLine
          id={outcomeId}
          msg={failure(analysisError)}
          steady
          className="mb-3"
        />
      ) : (
        <p
          id={outcomeId}
          className={`mb-3 ${allFailed ? "text-rose-700 dark:text-rose-300" : "text-slate-500 dark:text-slate-400"}`}
        >
          {text}
        </p>
      )}
      {/* Styled without markers, a list is no list to WebKit unless it says so. */}
      <ul role="list" aria-label="各平台进度" className="space-y-2">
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
