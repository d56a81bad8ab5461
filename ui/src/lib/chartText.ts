import { formatChartValue, type ValueKind } from "./chartParts";
import { formatCount } from "./format";

/**
 * Charts in words, for whoever cannot see them: a sentence that describes
 * the chart (the engine's `aria` label) and, where a sentence cannot hold
 * the values, a table of them.
 */

/** One line (or set of points) of a chart: a value per category, or none. */
export interface SeriesValues {
  name: string;
  values: readonly (number | null | undefined)[];
}

/** A table of a chart's values: the header, then one row per category. */
export interface ChartTable {
  head: readonly string[];
  rows: readonly (readonly string[])[];
}

/** One row per category (a day, a time), one column per series. */
export function seriesTable(
  corner: string,
  categories: readonly string[],
  series: readonly SeriesValues[],
  kind: ValueKind,
): ChartTable {
  return {
    head: [corner, ...series.map((s) => s.name)],
    rows: categories.map((c, i) => [
      c,
      ...series.map((s) => formatChartValue(kind, s.values[i])),
    ]),
  };
}

/**
 * "{title}：{n} 条数据系列（names），{first} 至 {last}，共 {k} 个点；{last}：
 * name value，…" — the span and the latest values of each series.
 */
export function describeSeries(
  title: string,
  categories: readonly string[],
  series: readonly SeriesValues[],
  kind: ValueKind,
): string {
  const n = categories.length;
  if (n === 0 || series.length === 0) return `${title}：暂无数据`;
  const span =
    n === 1 ? categories[0] : `${categories[0]} 至 ${categories[n - 1]}`;
  const latest = series
    .map((s) => `${s.name} ${formatChartValue(kind, s.values[n - 1])}`)
    .join("，");
  return `${title}：${series.length} 条数据系列（${series
    .map((s) => s.name)
    .join("、")}），${span}，共 ${n} 个点；${categories[n - 1]}：${latest}`;
}

/**
 * A chart of lines in words, as a chart takes it: the sentence and the table
 * of every value (`corner` heads the categories' column).
 */
export function seriesInWords(
  title: string,
  corner: string,
  categories: readonly string[],
  series: readonly SeriesValues[],
  kind: ValueKind,
): { description: string; table: ChartTable } {
  return {
    description: describeSeries(title, categories, series, kind),
    table: seriesTable(corner, categories, series, kind),
  };
}

/** "{title}：name n{unit}，…" for the slices of a pie, the bars of a list. */
export function describeCounts(
  title: string,
  items: readonly { name: string; value: number | null | undefined }[],
  unit = " 次",
): string {
  if (items.length === 0) return `${title}：暂无数据`;
  return `${title}：${items
    .map(
      (i) => `${i.name} ${formatCount(i.value)}${i.value == null ? "" : unit}`,
    )
    .join("，")}`;
}
