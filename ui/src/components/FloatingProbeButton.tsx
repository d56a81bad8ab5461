import { Loader2 } from "lucide-react";
import { useProbeStore } from "../stores/probe";

/** While a probe runs with its dialog collapsed, this brings the dialog back. */
export function FloatingProbeButton() {
  const running = useProbeStore((s) => s.running);
  const modalOpen = useProbeStore((s) => s.modalOpen);
  const setModalOpen = useProbeStore((s) => s.setModalOpen);
  if (!running || modalOpen) return null;
  return (
    <button
      type="button"
      onClick={() => setModalOpen(true)}
      className="fixed right-6 bottom-6 z-40 flex items-center gap-2 rounded-full bg-primary px-4 py-2.5 text-left text-on-primary shadow-lg hover:bg-primary-hover"
    >
      <Loader2 size={18} className="animate-spin" aria-hidden />
      <span className="flex flex-col leading-tight">
        <span className="text-sm font-medium">探测进行中</span>
        <span className="text-xs opacity-80">查看进度</span>
      </span>
    </button>
  );
}
