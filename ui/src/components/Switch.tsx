import { busyProps } from "./busy";

/** An on/off switch with its label; a checkbox underneath, for keyboard and screen readers. */
export function Switch({
  label,
  checked,
  disabled = false,
  busy = false,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  /** Saving its change: it keeps the focus and ignores presses (see busyProps). */
  busy?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="flex cursor-pointer items-center justify-between gap-3 py-1.5 text-sm">
      <span>{label}</span>
      <span className="relative inline-flex items-center">
        <input
          type="checkbox"
          role="switch"
          className="peer sr-only"
          checked={checked}
          disabled={disabled}
          onChange={(e) => onChange(e.target.checked)}
          {...busyProps(busy)}
        />
        {/* The checkbox itself is hidden: the track shows its focus. */}
        <span className="h-5 w-9 rounded-full bg-slate-300 transition peer-checked:bg-primary peer-focus-visible:outline-2 peer-focus-visible:outline-offset-2 peer-focus-visible:outline-primary peer-disabled:opacity-50 peer-aria-busy:opacity-50 dark:bg-slate-700" />
        <span className="absolute left-0.5 h-4 w-4 rounded-full bg-white shadow transition peer-checked:translate-x-4" />
      </span>
    </label>
  );
}
