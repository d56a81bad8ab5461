import { useState, type InputHTMLAttributes } from "react";

interface Draft {
  text: string;
  /** The stored value when the user started or finished editing. */
  base: string;
  focused: boolean;
  /** The text last handed to `onCommit`, while the stored value is still `base`. */
  committed?: string;
  /**
   * While a commit is on its way: values read by loads up to this number
   * were read before it was stored (Infinity until the save has answered).
   */
  staleUpTo?: number;
}

/**
 * A text field saved when the user leaves it changed. While the user types,
 * their text wins over a value that arrives meanwhile (the list is read
 * again after every change); after leaving, the typed text stays until the
 * stored value moves, so the field neither flickers back while the save and
 * the reload run nor loses the text when the save is refused. A change is
 * judged against what was last saved from here, even before the stored
 * value has come back.
 *
 * With `version` (the number of the load that read `value`) and
 * `latestLoad` (the number of the latest load started), a value read before
 * the last save was stored does not count as the stored value moving: a
 * reload asked for before that save may answer after it, with the old text.
 */
export function BlurField({
  value,
  version,
  latestLoad,
  normalize = (t) => t,
  onCommit,
  ...input
}: {
  value: string;
  version?: number;
  latestLoad?: () => number;
  normalize?: (text: string) => string;
  /**
   * Saves the text: true once saved, false when it was refused or dropped
   * (a dropped text gives way to the stored value again).
   */
  onCommit: (next: string) => Promise<boolean> | false;
} & Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "value" | "onChange" | "onFocus" | "onBlur"
>) {
  const [draft, setDraft] = useState<Draft | null>(null);
  const stale =
    draft?.staleUpTo !== undefined &&
    version !== undefined &&
    version <= draft.staleUpTo;
  // The stored value as far as this field can tell.
  const stored = stale && draft ? draft.base : value;
  const current = draft && draft.base === stored ? draft : null;
  const shown =
    draft && (draft.focused || draft.base === stored) ? draft.text : stored;
  const saved = current?.committed ?? stored;

  return (
    <input
      {...input}
      value={shown}
      onFocus={() =>
        setDraft({
          text: shown,
          base: stored,
          focused: true,
          committed: current?.committed,
          staleUpTo: current?.staleUpTo,
        })
      }
      onChange={(e) => {
        const text = e.target.value;
        setDraft((d) => ({ ...(d ?? { base: stored }), text, focused: true }));
      }}
      onBlur={() => {
        if (!draft) return;
        const next = normalize(draft.text);
        if (next === normalize(saved)) {
          setDraft(current ? { ...current, focused: false } : null);
          return;
        }
        const outcome = onCommit(next);
        if (outcome === false) {
          setDraft(null);
          return;
        }
        setDraft({
          text: draft.text,
          base: stored,
          focused: false,
          committed: next,
          staleUpTo: latestLoad ? Infinity : undefined,
        });
        void outcome.then((ok) => {
          // Stored: every load started from now on reads it.
          const readBefore = ok && latestLoad ? latestLoad() : undefined;
          setDraft((d) =>
            d && d.committed === next
              ? ok
                ? { ...d, staleUpTo: readBefore }
                : { ...d, committed: undefined, staleUpTo: undefined }
              : d,
          );
        });
      }}
    />
  );
}
