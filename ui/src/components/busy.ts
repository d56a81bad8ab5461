import type { SyntheticEvent } from "react";

/**
 * What a control busy with its own work (saving, running, testing) carries
 * instead of `disabled`: a disabled control loses the focus in the browser,
 * and the next key press then lands on whatever control took it over (a
 * second Space meant to undo runs the task beside). A busy control keeps the
 * focus, says it is busy and unavailable, and ignores every activation —
 * a click, Enter or Space, or a form's submission through it — until its
 * work ends.
 */
export function busyProps(busy: boolean) {
  return busy
    ? {
        "aria-busy": true as const,
        "aria-disabled": true as const,
        onClickCapture: ignore,
      }
    : {};
}

// A click on a checkbox ticks it before the page hears of it: preventing
// the default puts the tick back, and stopping it keeps the control's own
// handlers from running.
function ignore(e: SyntheticEvent) {
  e.preventDefault();
  e.stopPropagation();
}
