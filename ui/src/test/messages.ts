import { waitFor } from "@testing-library/react";

/**
 * The message line shown inside `scope` (a dialog, a card), once there is
 * one; of a tone when given. What it reads out is in the live regions.
 */
export async function findMessage(
  scope: HTMLElement,
  tone?: "error" | "success" | "warning" | "info",
): Promise<HTMLElement> {
  const selector = tone ? `[data-tone="${tone}"]` : "[data-tone]";
  return waitFor(() => {
    const line = scope.querySelector<HTMLElement>(selector);
    if (!line) throw new Error(`no ${selector} message in the scope`);
    return line;
  });
}

/** The message line shown inside `scope` now; fails when there is none. */
export function messageIn(
  scope: HTMLElement,
  tone?: "error" | "success" | "warning" | "info",
): HTMLElement {
  const selector = tone ? `[data-tone="${tone}"]` : "[data-tone]";
  const line = scope.querySelector<HTMLElement>(selector);
  if (!line) throw new Error(`no ${selector} message in the scope`);
  return line;
}
