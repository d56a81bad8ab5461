/**
 * The arithmetic of a list that draws only the rows near the visible part:
 * where each row starts, and which rows meet a window of the list.
 */

/** The top of every row and, last, the list's full height: `heights.length + 1` entries. */
export function rowOffsets(heights: readonly number[]): number[] {
  const offsets = new Array<number>(heights.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < heights.length; i++) {
    offsets[i + 1] = offsets[i] + Math.max(0, heights[i]);
  }
  return offsets;
}

export interface RowRange {
  /** First row drawn. */
  start: number;
  /** One past the last row drawn. */
  end: number;
}

/**
 * The rows `[start, end)` that meet the window `[top, bottom)` of the list
 * (pixels from the list's top; either may lie outside the list). A row that
 * only touches the window's edge is not in it. An empty window of a
 * non-empty list still gives the row at its top, so that something is drawn
 * to measure.
 */
export function visibleRange(
  offsets: readonly number[],
  top: number,
  bottom: number,
): RowRange {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  // First row whose bottom lies below `top`.
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] > top) hi = mid;
    else lo = mid + 1;
  }
  const start = Math.min(lo, count - 1);
  // First row from `start` on whose top lies at or below `bottom`.
  lo = start;
  hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid] >= bottom) hi = mid;
    else lo = mid + 1;
  }
  return { start, end: Math.max(lo, start + 1) };
}
