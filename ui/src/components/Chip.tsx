import type { ButtonHTMLAttributes } from "react";

/**
 * A small toggle button for filters and quick choices. Without `active` it
 * is a plain action in the same looks (no pressed state to announce).
 */
export function Chip({
  active,
  className = "",
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { active?: boolean }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      className={`inline-flex min-w-0 items-center gap-1 whitespace-nowrap rounded-full px-2.5 py-0.5 text-xs ring-1 transition disabled:cursor-not-allowed disabled:opacity-40 ${
        active
          ? "bg-primary text-on-primary ring-primary"
          : "bg-white text-slate-600 ring-slate-200 hover:ring-primary dark:bg-slate-900 dark:text-slate-300 dark:ring-slate-700"
      } ${className}`}
      {...rest}
    />
  );
}
