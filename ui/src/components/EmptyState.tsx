import { Inbox } from "lucide-react";
import type { ReactNode } from "react";

export function EmptyState({ text, hint }: { text: string; hint?: ReactNode }) {
  return (
    <div className="flex flex-col items-center justify-center gap-2 rounded-xl border border-dashed border-slate-200 bg-white/60 px-6 py-16 text-center dark:border-slate-700 dark:bg-slate-900/40">
      <Inbox
        size={28}
        className="text-slate-300 dark:text-slate-600"
        aria-hidden
      />
      <p className="text-sm text-slate-500 dark:text-slate-400">{text}</p>
      {hint && <p className="text-xs text-slate-400">{hint}</p>}
    </div>
  );
}
