import { useState, type InputHTMLAttributes } from "react";

interface Draft {
  text: string;
  /** The stored value when the user started or finished editing. */
  base: string;
  focused: boolean;
  /** The text last handed to `onCommit`, while the stored value is still `base`. */
  committed?: string;
}

/**
 * A text field saved when the user leaves it changed. While the user types,
 * their text wins over a value that arrives meanwhile (the list is read
 * again after every change); after leaving, the typed text stays until the
 * stored value moves, so the field neither flickers back while the save and
 * the reload run nor loses the text when the save is refused. A change is
 * judged against what was last saved from here, even before the stored
 * value has come back.
 */
export function BlurField({
  value,
  normalize = (t) => t,
  onCommit,
  ...input
}: {
  value: string;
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
  const current = draft && draft.base === value ? draft : null;
  const shown =
    draft && (draft.focused || draft.base === value) ? draft.text : value;
  const saved = current?.committed ?? value;

  return (
    <input
      {...input}
      value={shown}
      onFocus={() =>
        setDraft({
          text: shown,
          base: value,
          focused: true,
          committed: current?.committed,
        })
      }
      onChange={(e) => {
        const text = e.target.value;
        setDraft((d) => ({ ...(d ?? { base: value }), text, focused: true }));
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
        const base = value;
        setDraft({ text: draft.text, base, focused: false, committed: next });
        void outcome.then((ok) => {
          if (!ok)
            setDraft((d) =>
              d && d.committed === next ? { ...d, committed: undefined } : d,
            );
        });
      }}
    />
  );
}
