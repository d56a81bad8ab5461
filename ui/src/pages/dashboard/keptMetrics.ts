import type { Metrics } from "../../lib/dashboard";

// The figures last read, for the project and data they were read for: a
// dashboard opened again shows them at once while it reads them anew (a
// year of answers takes the back end most of a second). One project's
// only, so that going through many projects keeps no more.
let kept: { projectId: string; dataVersion: number; data: Metrics } | null =
  null;

/** The figures last read for this project and data, or null. */
export function keptMetricsFor(
  projectId: string,
  dataVersion: number,
): Metrics | null {
  return kept?.projectId === projectId && kept.dataVersion === dataVersion
    ? kept.data
    : null;
}

/**
 * Keeps the figures just read, and returns the ones to show: those kept
 * before when they are the same, so that the page showing them has nothing
 * to draw again when the new answer comes in.
 */
export function keepMetrics(
  projectId: string,
  dataVersion: number,
  data: Metrics,
): Metrics {
  if (
    kept?.projectId === projectId &&
    kept.dataVersion === dataVersion &&
    JSON.stringify(kept.data) === JSON.stringify(data)
  )
    return kept.data;
  kept = { projectId, dataVersion, data };
  return data;
}

/** Forgets them (each test starts without). */
export function forgetKeptMetrics(): void {
  kept = null;
}
