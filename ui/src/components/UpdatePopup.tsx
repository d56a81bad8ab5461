import { useEffect, useState } from "react";
import { api, type UpdateCheckResult } from "../api";
import { errorText, failure } from "../lib/messages";
import { formatMegabytes } from "../lib/format";
import { useUpdateStore } from "../stores/update";
import { Button } from "./Button";
import { MessageLine } from "./MessageLine";
import { Modal } from "./Modal";

type Phase =
  | { kind: "idle" }
  | { kind: "downloading"; percent: number }
  | { kind: "verifying" }
  | { kind: "installing" }
  | { kind: "error"; text: string };

/** Offers the update found by a background check. */
export function UpdatePopup() {
  const info = useUpdateStore((s) => s.available);
  const dismiss = useUpdateStore((s) => s.dismiss);
  if (!info) return null;
  return (
    <UpdateOffer key={info.latest_version} info={info} onDismiss={dismiss} />
  );
}

function UpdateOffer({
  info,
  onDismiss,
}: {
  info: UpdateCheckResult;
  onDismiss: () => void;
}) {
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });

  // Progress events carry no download id: they count only while this
  // offer's own download runs, so that a download started elsewhere (the
  // settings page) cannot leave the pop-up busy and without a way out.
  useEffect(
    () =>
      api.onUpdateProgress((p) =>
        setPhase((cur) => {
          if (cur.kind !== "downloading" && cur.kind !== "verifying")
            return cur;
          if (p.status === "downloading")
            return { kind: "downloading", percent: Math.trunc(p.percentage) };
          if (p.status === "verifying") return { kind: "verifying" };
          if (p.status === "completed")
            return { kind: "downloading", percent: 100 };
          return cur;
        }),
      ),
    [],
  );

  const busy =
    phase.kind === "downloading" ||
    phase.kind === "verifying" ||
    phase.kind === "installing";
  const canPostpone = !info.mandatory && !busy;
  const size = info.file_size > 0 ? formatMegabytes(info.file_size) : null;

  const upgrade = async () => {
    setPhase({ kind: "downloading", percent: 0 });
    try {
      const path = await api.downloadUpdate(info.download_url, info.checksum);
      setPhase({ kind: "installing" });
      await api.installUpdate(path);
    } catch (err) {
      setPhase({ kind: "error", text: errorText(err) });
    }
  };

  return (
    <Modal
      title={`发现新版本 v${info.latest_version}`}
      onClose={canPostpone ? onDismiss : undefined}
      closeTitle="稍后提醒"
      footer={
        <>
          {canPostpone && <Button onClick={onDismiss}>稍后</Button>}
          <Button
            variant="primary"
            disabled={busy}
            onClick={() => void upgrade()}
          >
            {phase.kind === "error" ? "重新升级" : "一键升级"}
          </Button>
        </>
      }
    >
      <p className="text-xs text-slate-400">当前 v{info.current_version}</p>
      {info.release_notes && (
        <p className="mt-2 line-clamp-2 whitespace-pre-line text-slate-600 dark:text-slate-300">
          {info.release_notes}
        </p>
      )}
      <div className="mt-3 text-xs text-slate-500 dark:text-slate-400">
        <UpdateStatus phase={phase} size={size} />
      </div>
    </Modal>
  );
}

function UpdateStatus({ phase, size }: { phase: Phase; size: string | null }) {
  switch (phase.kind) {
    case "idle":
      return size ? <p>安装包 {size} · 下载完成后自动安装并重启</p> : null;
    case "downloading":
      return (
        <div>
          <p>
            下载中 {phase.percent}%{size ? ` · 共 ${size}` : ""}
          </p>
          <div className="mt-1 h-1.5 overflow-hidden rounded bg-slate-100 dark:bg-slate-800">
            <div
              className="h-full bg-primary transition-all"
              style={{ width: `${phase.percent}%` }}
            />
          </div>
        </div>
      );
    case "verifying":
      return <p>正在校验安装包完整性…</p>;
    case "installing":
      return <p>正在安装，软件将自动重启…</p>;
    case "error":
      return <MessageLine msg={failure(phase.text)} steady />;
  }
}
