/**
 * Shared looks of the form controls, so every page's fields match. A field
 * shows its focus as a line of two pixels in the primary colour.
 */
export const INPUT_BASE =
  "rounded-lg border border-slate-200 bg-white px-2.5 py-1.5 text-sm outline-none focus:border-primary focus:ring-1 focus:ring-primary disabled:opacity-50 dark:border-slate-700 dark:bg-slate-900";

/** A field that fills its column. */
export const INPUT_CLASS = `w-full ${INPUT_BASE}`;

export const SELECT_CLASS =
  "rounded-lg border border-slate-200 bg-white px-2 py-1.5 text-sm outline-none focus:border-primary focus:ring-1 focus:ring-primary disabled:opacity-50 dark:border-slate-700 dark:bg-slate-900";

export const LABEL_CLASS =
  "mb-1 block text-xs font-medium text-slate-500 dark:text-slate-400";

export const CHECKBOX_CLASS = "h-4 w-4 accent-[var(--kv-primary)]";
