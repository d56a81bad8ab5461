import { describe, expect, it } from "vitest";
import { rowOffsets, visibleRange } from "./virtualRows";

describe("rowOffsets", () => {
  it("gives each row's top and the full height, a negative height counting as none", () => {
    expect(rowOffsets([])).toEqual([0]);
    expect(rowOffsets([40, 60, 20])).toEqual([0, 40, 100, 120]);
    expect(rowOffsets([40, -5, 20])).toEqual([0, 40, 40, 60]);
  });
});

describe("visibleRange", () => {
  // Rows of 40, 60, 20, 80 and 40 px: tops 0, 40, 100, 120, 200; height 240.
  const offsets = rowOffsets([40, 60, 20, 80, 40]);

  it.each([
    ["the whole list", -100, 1000, 0, 5],
    ["the window at the list's top", 0, 100, 0, 2],
    ["a row that only touches the window's bottom is left out", 0, 40, 0, 1],
    ["a row that only touches the window's top is left out", 40, 110, 1, 3],
    ["a window inside one row", 130, 150, 3, 4],
    ["a window scrolled past the list keeps its last row", 500, 800, 4, 5],
    ["a window above the list keeps its first row", -300, -100, 0, 1],
    ["an empty window", 105, 105, 2, 3],
    ["the window at the list's bottom", 199, 240, 3, 5],
  ])("%s", (_, top, bottom, start, end) => {
    expect(visibleRange(offsets, top, bottom)).toEqual({ start, end });
  });

  it("draws nothing of an empty list", () => {
    expect(visibleRange(rowOffsets([]), 0, 500)).toEqual({ start: 0, end: 0 });
  });

  it("finds the same rows as a walk through a long list of mixed heights", () => {
    const heights = Array.from(
      { length: 2000 },
      (_, i) => 30 + ((i * 37) % 50),
    );
    const long = rowOffsets(heights);
    for (const [top, bottom] of [
      [0, 640],
      [12_345, 12_985],
      [long[1999] - 10, long[2000] + 10],
    ]) {
      const meets = heights
        .map((_, i) => i)
        .filter((i) => long[i + 1] > top && long[i] < bottom);
      expect(visibleRange(long, top, bottom)).toEqual({
        start: meets[0],
        end: meets[meets.length - 1] + 1,
      });
    }
  });
});
