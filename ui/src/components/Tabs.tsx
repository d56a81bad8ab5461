import { useId, useRef, type KeyboardEvent, type ReactNode } from "react";

export interface TabDef<T extends string> {
  id: T;
  label: string;
}

/**
 * A row of tabs and the panel of the selected one. The row is a single Tab
 * stop (the selected tab); the arrow keys, Home and End move along the row
 * and select as they go, so the keyboard reaches the panel's content without
 * passing every tab.
 */
export function Tabs<T extends string>({
  tabs,
  value,
  onChange,
  label,
  children,
}: {
  tabs: readonly TabDef<T>[];
  value: T;
  onChange: (id: T) => void;
  label: string;
  children?: ReactNode;
}) {
  const base = useId();
  const buttons = useRef(new Map<T, HTMLButtonElement>());
  const tabId = (id: T) => `${base}-tab-${id}`;
  const panelId = `${base}-panel`;
  // A value that names no tab still leaves the row one stop: the first tab.
  const stop = tabs.some((t) => t.id === value) ? value : tabs[0]?.id;

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>, at: number) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const n = tabs.length;
    const to =
      e.key === "ArrowRight"
        ? (at + 1) % n
        : e.key === "ArrowLeft"
          ? (at - 1 + n) % n
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? n - 1
              : -1;
    if (to < 0) return;
    e.preventDefault();
    const next = tabs[to].id;
    buttons.current.get(next)?.focus();
    if (next !== value) onChange(next);
  };

  return (
    <>
      <div
        role="tablist"
        aria-label={label}
        className="mb-4 flex gap-1 border-b border-slate-200 dark:border-slate-800"
      >
        {tabs.map((t, i) => (
          <button
            key={t.id}
            ref={(el) => {
              if (el) buttons.current.set(t.id, el);
              else buttons.current.delete(t.id);
            }}
            id={tabId(t.id)}
            type="button"
            role="tab"
            aria-selected={t.id === value}
            aria-controls={panelId}
            tabIndex={t.id === stop ? 0 : -1}
            onClick={() => onChange(t.id)}
            onKeyDown={(e) => onKeyDown(e, i)}
            className={`-mb-px border-b-2 px-3 py-2 text-sm ${
              t.id === value
                ? "border-primary font-medium text-primary"
                : "border-transparent text-slate-500 hover:text-slate-700 dark:hover:text-slate-300"
            }`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div
        role="tabpanel"
        id={panelId}
        aria-labelledby={stop === undefined ? undefined : tabId(stop)}
      >
        {children}
      </div>
    </>
  );
}
