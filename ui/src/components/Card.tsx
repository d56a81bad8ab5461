import type { HTMLAttributes, ReactNode } from "react";

/** A white panel with an optional title row. */
export function Card({
  title,
  actions,
  children,
  className = "",
  ...rest
}: {
  title?: ReactNode;
  actions?: ReactNode;
  children: ReactNode;
  className?: string;
} & Omit<HTMLAttributes<HTMLElement>, "title">) {
  return (
    <section
      className={`rounded-xl bg-white p-5 ring-1 ring-slate-200 dark:bg-slate-900 dark:ring-slate-800 ${className}`}
      {...rest}
    >
      {(title || actions) && (
        <div className="mb-3 flex flex-wrap items-center justify-between gap-2">
          {title && (
            <h2
              className="min-w-0 max-w-full truncate text-base font-semibold"
              title={typeof title === "string" ? title : undefined}
            >
              {title}
            </h2>
          )}
          {actions && <div className="flex flex-wrap gap-2">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}
