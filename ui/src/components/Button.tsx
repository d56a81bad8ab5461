import type { ComponentPropsWithRef } from "react";
import { busyProps } from "./busy";

type Variant = "primary" | "secondary" | "ghost" | "danger";

const VARIANTS: Record<Variant, string> = {
  primary: "bg-primary text-on-primary hover:bg-primary-hover",
  secondary:
    "bg-white text-slate-700 ring-1 ring-slate-200 hover:bg-slate-50 dark:bg-slate-800 dark:text-slate-200 dark:ring-slate-700 dark:hover:bg-slate-700",
  ghost:
    "text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800",
  danger: "bg-rose-600 text-white hover:bg-rose-700",
};

/**
 * A button. `busy` while the work it started runs: it keeps the focus and
 * ignores presses (see busyProps); `disabled` is for a button that has
 * nothing to do yet.
 */
export function Button({
  variant = "secondary",
  className = "",
  type = "button",
  wrap = false,
  busy = false,
  ...rest
}: ComponentPropsWithRef<"button"> & {
  variant?: Variant;
  /**
   * A label of a sentence (a hint in the button) breaks into lines within
   * the button's width; a short label keeps to one line.
   */
  wrap?: boolean;
  busy?: boolean;
}) {
  return (
    <button
      type={type}
      className={`inline-flex max-w-full items-center justify-center gap-1.5 ${wrap ? "text-left" : "whitespace-nowrap"} rounded-lg px-3 py-1.5 text-sm font-medium transition disabled:cursor-not-allowed disabled:opacity-50 aria-disabled:cursor-not-allowed aria-disabled:opacity-50 aria-busy:cursor-progress ${VARIANTS[variant]} ${className}`}
      {...rest}
      {...busyProps(busy)}
    />
  );
}
