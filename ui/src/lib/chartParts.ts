import type { ChartColors } from "./tables";

/**
 * The legend of a chart with several lines: one scrolling row above the plot,
 * clear of the axis labels (the engine otherwise puts it at the bottom, on
 * top of the x-axis labels). Pair it with a grid top of LEGEND_GRID_TOP.
 */
export function topLegend(colors: ChartColors) {
  return {
    type: "scroll",
    top: 0,
    left: "center",
    textStyle: { color: colors.legend },
    pageTextStyle: { color: colors.legend },
  };
}

/** Room above the plot for the legend row. */
export const LEGEND_GRID_TOP = 36;

/** "第n名" for whole places; an axis tick between two places is left blank. */
export function rankLabel(value: number): string {
  return Number.isInteger(value) ? `第${value}名` : "";
}

/** A rank axis: reversed, from the first place, ticks on whole places only. */
export function rankAxis(colors: ChartColors) {
  return {
    type: "value",
    inverse: true,
    min: 1,
    minInterval: 1,
    axisLabel: { color: colors.text, formatter: rankLabel },
    splitLine: { lineStyle: { color: colors.splitLine } },
  };
}
