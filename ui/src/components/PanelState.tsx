import { Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { failure } from "../lib/messages";
import { MessageLine } from "./MessageLine";

/** Loading, error and empty states of a panel; renders children otherwise. */
export function PanelState({
  loading,
  error,
  empty,
  emptyText,
  children,
}: {
  loading: boolean;
  /** The failure text of the load, "" when none. */
  error: string;
  empty: boolean;
  emptyText: ReactNode;
  children: ReactNode;
}) {
  if (error)
    return <MessageLine msg={failure(error)} steady className="my-2" />;
  if (loading && empty)
    return (
      <p className="flex items-center gap-2 py-6 text-sm text-slate-400">
        <Loader2 size={14} className="animate-spin" aria-hidden />
        加载中…
      </p>
    );
  if (empty)
    return (
      <p className="py-6 text-center text-sm text-slate-400">{emptyText}</p>
    );
  return <>{children}</>;
}
