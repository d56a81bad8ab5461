import { Radar } from "lucide-react";
import { PRODUCT_NAME, type PageId } from "../lib/tables";
import { NavList } from "./NavList";
import { ProjectPicker } from "./ProjectPicker";

/** The version line: "…" until known, nothing when it could not be read. */
export type VersionState =
  | { status: "loading" }
  | { status: "known"; version: string }
  | { status: "failed" };

export function Sidebar({
  page,
  onSelect,
  version,
  onShowAgreement,
}: {
  page: PageId;
  onSelect: (page: PageId) => void;
  version: VersionState;
  onShowAgreement: () => void;
}) {
  return (
    <aside className="flex w-56 shrink-0 flex-col border-r border-slate-200 bg-white dark:border-slate-800 dark:bg-slate-950">
      <div className="flex items-center gap-2 px-4 py-4">
        <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-primary text-on-primary">
          <Radar size={18} aria-hidden />
        </span>
        <span className="text-base font-semibold tracking-tight">
          {PRODUCT_NAME}
        </span>
      </div>
      <ProjectPicker />
      <NavList page={page} onSelect={onSelect} />
      <div className="flex items-center justify-between gap-2 border-t border-slate-100 px-4 py-3 text-xs text-slate-400 dark:border-slate-800">
        <button
          type="button"
          onClick={onShowAgreement}
          className="hover:text-primary"
        >
          用户协议与隐私声明
        </button>
        <span data-testid="app-version">
          {version.status === "loading"
            ? "…"
            : version.status === "known"
              ? `v${version.version}`
              : ""}
        </span>
      </div>
    </aside>
  );
}
