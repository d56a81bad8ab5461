// The parts every chart of the pages is built from: the legend, the tooltips
// and the value formats. A tooltip formats its numbers with the functions the
// cards use, so a chart and its card never disagree on rounding or units.

import {
  formatCount,
  formatPercent,
  formatPlace,
  formatRankPlace,
  formatScore,
  NO_VALUE,
} from "./format";
import type { ChartColors } from "./tables";

/**
 * What a chart's values are: `percent` a fraction (0.58 → "58%"), `rank` an
 * average rank ("第2.3名"), `place` one answer's rank ("第2名"), `score` a
 * score out of 100 ("85.0 分"), `count` a number of citations ("23 次", as
 * the cards say it).
 */
export type ValueKind = "percent" | "rank" | "place" | "score" | "count";

/** A chart value as the page shows it; no value is "—". */
export function formatChartValue(
  kind: ValueKind,
  v: number | null | undefined,
): string {
  switch (kind) {
    case "percent":
      return formatPercent(v);
    case "rank":
      return formatRankPlace(v);
    case "place":
      return formatPlace(v);
    case "score": {
      const s = formatScore(v);
      return s === NO_VALUE ? s : `${s} 分`;
    }
    case "count": {
      const n = formatCount(v);
      return n === NO_VALUE ? n : `${n} 次`;
    }
  }
}

/** Names in a tooltip are user data (competitors, hosts): shown as text. */
export function escapeHtml(text: string): string {
  return text.replace(
    /[&<>"']/g,
    (c) =>
      ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[
        c
      ]!,
  );
}

/** The panel of every tooltip, in the current mode's colours. */
export function tooltipStyle(colors: ChartColors) {
  return {
    backgroundColor: colors.panel,
    borderColor: colors.panelBorder,
    borderWidth: 1,
    textStyle: { color: colors.panelText, fontSize: 12 },
    extraCssText: "box-shadow: 0 4px 12px rgba(0, 0, 0, 0.18);",
    axisPointer: {
      lineStyle: { color: colors.axisLine },
      crossStyle: { color: colors.axisLine },
    },
  };
}

/** What the engine hands a tooltip formatter for one point. */
interface PointParams {
  marker?: unknown;
  seriesName?: unknown;
  name?: unknown;
  value?: unknown;
  percent?: unknown;
  axisValueLabel?: unknown;
}

// A point's value: a plain number, or the last entry of an [x, y] pair.
function pointValue(p: PointParams): number | null {
  const v = Array.isArray(p.value) ? p.value[p.value.length - 1] : p.value;
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

// The swatch the engine made for the series (its own markup, kept as is).
const marker = (p: PointParams) => text(p.marker);

function line(p: PointParams, value: string): string {
  return `${marker(p)}${escapeHtml(text(p.seriesName))}&emsp;<b>${value}</b>`;
}

/**
 * The tooltip of a chart over a category axis: the category, then one line per
 * series that has a value there, naming the series (the platform) with the
 * value in the cards' format.
 */
export function axisTooltip(colors: ChartColors, kind: ValueKind) {
  return {
    ...tooltipStyle(colors),
    trigger: "axis",
    formatter: (params: PointParams | PointParams[]) => {
      const points = Array.isArray(params) ? params : [params];
      const lines = points.flatMap((p) => {
        const v = pointValue(p);
        return v === null ? [] : [line(p, formatChartValue(kind, v))];
      });
      const head = escapeHtml(
        text(points[0]?.axisValueLabel) || text(points[0]?.name),
      );
      return [head, ...lines].join("<br/>");
    },
  };
}

/**
 * The tooltip of a single point: its category (such as the time of an
 * answer), then the series (the platform) and the value.
 */
export function pointTooltip(colors: ChartColors, kind: ValueKind) {
  return {
    ...tooltipStyle(colors),
    trigger: "item",
    formatter: (p: PointParams) =>
      `${escapeHtml(text(p.name))}<br/>${line(p, formatChartValue(kind, pointValue(p)))}`,
  };
}

/** The tooltip of a pie slice: its name, the citations and their share. */
export function sliceTooltip(colors: ChartColors) {
  return {
    ...tooltipStyle(colors),
    trigger: "item",
    formatter: (p: PointParams) => {
      const share =
        typeof p.percent === "number"
          ? `（${formatPercent(p.percent / 100)}）`
          : "";
      return `${marker(p)}${escapeHtml(text(p.name))}&emsp;<b>${formatChartValue("count", pointValue(p))}</b>${share}`;
    },
  };
}

/**
 * The tooltip of a heat-map cell [x, y, value]: the row (a platform) and the
 * column it belongs to, then the value.
 */
export function cellTooltip(
  colors: ChartColors,
  rows: readonly string[],
  columns: readonly string[],
  kind: ValueKind,
) {
  return {
    ...tooltipStyle(colors),
    trigger: "item",
    formatter: (p: PointParams) => {
      const [x, y] = Array.isArray(p.value) ? p.value : [];
      const where = [rows[Number(y)], columns[Number(x)]]
        .filter((s) => s !== undefined)
        .map(escapeHtml)
        .join(" · ");
      return `${where}<br/><b>${formatChartValue(kind, pointValue(p))}</b>`;
    },
  };
}

// The legend's geometry, set here rather than left to the engine's defaults,
// because the room above the plot is computed from it (legendRows).
const LEGEND_FONT_SIZE = 12;
const LEGEND_ITEM_WIDTH = 25;
const LEGEND_ITEM_HEIGHT = 14;
const LEGEND_ITEM_GAP = 10;
const LEGEND_PADDING = 5;
// Between a legend entry's swatch and its name (fixed by the engine).
const LEGEND_TEXT_GAP = 5;

/** The font in which the legend's names are drawn (and measured). */
export const LEGEND_FONT = `${LEGEND_FONT_SIZE}px sans-serif`;

/**
 * The legend of a chart with several lines: above the plot, clear of the axis
 * labels, every entry shown — rows wrap instead of paging, so no series hides
 * behind a pager. The Chart wrapper makes room for the rows (fitLegend).
 */
export function topLegend(colors: ChartColors) {
  return {
    type: "plain",
    top: 0,
    left: "center",
    padding: LEGEND_PADDING,
    itemGap: LEGEND_ITEM_GAP,
    itemWidth: LEGEND_ITEM_WIDTH,
    itemHeight: LEGEND_ITEM_HEIGHT,
    inactiveColor: colors.inactive,
    textStyle: { color: colors.legend, fontSize: LEGEND_FONT_SIZE },
  };
}

/** Room above the plot for one legend row. */
export const LEGEND_GRID_TOP = 36;

/** The height each further legend row takes. */
export const LEGEND_ROW_HEIGHT = LEGEND_ITEM_HEIGHT + LEGEND_ITEM_GAP;

/**
 * How many rows the legend entries take in a chart `width` pixels wide, laid
 * out as the engine lays them out. `measure` gives a name's width in
 * LEGEND_FONT; a little is added to each, so that a row that only just fits
 * by the measure is counted as wrapping (a spare row is blank room, a missing
 * one a legend over the plot).
 */
export function legendRows(
  names: readonly string[],
  width: number,
  measure: (text: string) => number,
): number {
  if (names.length === 0) return 0;
  const room = width - 2 * LEGEND_PADDING;
  let rows = 1;
  let x = 0;
  for (const name of names) {
    const item = LEGEND_ITEM_WIDTH + LEGEND_TEXT_GAP + measure(name) * 1.03 + 2;
    if (x > 0 && x + item > room) {
      rows += 1;
      x = 0;
    }
    x += item + LEGEND_ITEM_GAP;
  }
  return rows;
}

// A rough width for names when no canvas can measure them: CJK and other
// wide characters a full em, the rest a little over half.
export function estimateTextWidth(name: string): number {
  let w = 0;
  for (const ch of name)
    w +=
      (ch.codePointAt(0) ?? 0) > 0x2e7f
        ? LEGEND_FONT_SIZE
        : LEGEND_FONT_SIZE * 0.62;
  return w;
}

interface LegendOption {
  type?: unknown;
  top?: unknown;
  data?: unknown;
}

function legendNames(option: Record<string, unknown>): string[] {
  const legend = option.legend as LegendOption;
  if (Array.isArray(legend.data))
    return legend.data.map((d) =>
      typeof d === "string" ? d : text((d as { name?: unknown })?.name),
    );
  const series = Array.isArray(option.series) ? option.series : [];
  return series.flatMap((s) => {
    const name = (s as { name?: unknown } | null)?.name;
    return typeof name === "string" ? [name] : [];
  });
}

/**
 * Makes room for a wrapping top legend (topLegend): the plot moves down by
 * the rows beyond the first, and the chart grows by as much, so that the plot
 * keeps its height. An option without such a legend is returned unchanged.
 */
export function fitLegend<T extends Record<string, unknown>>(
  option: T,
  width: number,
  measure: (text: string) => number,
): { option: T; extraHeight: number } {
  const legend = option.legend as LegendOption | undefined;
  if (!legend || legend.type !== "plain" || legend.top !== 0 || !(width > 0))
    return { option, extraHeight: 0 };
  const rows = legendRows(legendNames(option), width, measure);
  const extraHeight = Math.max(0, rows - 1) * LEGEND_ROW_HEIGHT;
  if (extraHeight === 0) return { option, extraHeight };
  const grid = (option.grid ?? {}) as { top?: unknown };
  const top = typeof grid.top === "number" ? grid.top : LEGEND_GRID_TOP;
  return {
    option: { ...option, grid: { ...grid, top: top + extraHeight } },
    extraHeight,
  };
}

/** "第n名" for whole places; an axis tick between two places is left blank. */
export function rankLabel(value: number): string {
  return Number.isInteger(value) ? formatPlace(value) : "";
}

/** A percentage axis over fractions, from 0 to 100 %, labelled as the cards. */
export function percentAxis(colors: ChartColors) {
  return {
    type: "value",
    min: 0,
    max: 1,
    axisLabel: {
      color: colors.text,
      formatter: (v: number) => formatPercent(v),
    },
    splitLine: { lineStyle: { color: colors.splitLine } },
  };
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
