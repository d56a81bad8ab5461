import { CircleHelp } from "lucide-react";
import { useState } from "react";
import type { PageId } from "../lib/tables";
import { HelpDialog } from "./HelpDialog";

/** "本页说明": opens the page's help dialog. */
export function HelpButton({
  page,
  compact = false,
  name = "本页说明",
}: {
  page: PageId;
  compact?: boolean;
  /** Its accessible name, where two of them share a view. */
  name?: string;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        title="这一页是做什么的？点开看说明"
        aria-label={name}
        onClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
        className="inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-xs text-slate-400 hover:bg-slate-200/60 hover:text-primary dark:hover:bg-slate-700/60"
      >
        <CircleHelp size={14} aria-hidden />
        {!compact && <span>本页说明</span>}
      </button>
      {open && <HelpDialog page={page} onClose={() => setOpen(false)} />}
    </>
  );
}
