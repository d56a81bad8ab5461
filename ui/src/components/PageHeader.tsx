import type { ReactNode } from "react";
import type { PageId } from "../lib/tables";
import { HelpButton } from "./HelpButton";

export function PageHeader({
  page,
  title,
  line,
  actions,
}: {
  page: PageId;
  title: string;
  line: string;
  actions?: ReactNode;
}) {
  return (
    <header className="mb-5 flex flex-wrap items-start justify-between gap-3">
      <div className="min-w-0">
        <div className="flex items-center gap-2">
          <h1 className="text-xl font-semibold">{title}</h1>
          {/* The navigation's active item has one too: this one is named
              with the page's title. */}
          <HelpButton page={page} name={`本页说明：${title}`} />
        </div>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
          {line}
        </p>
      </div>
      {actions && <div className="flex flex-wrap gap-2">{actions}</div>}
    </header>
  );
}
