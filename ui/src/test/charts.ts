import { waitFor } from "@testing-library/react";
import { vi } from "vitest";
import { echarts } from "../components/chartEngine";

/**
 * jsdom has neither layout nor a canvas: charts get a size of their own and
 * measure text without one (the engine copes). Returns the undo.
 */
export function sizeCharts(width = 640, height = 240): () => void {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  const saved = ["clientWidth", "clientHeight"].map(
    (k) =>
      [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)] as const,
  );
  for (const [k, v] of [
    ["clientWidth", width],
    ["clientHeight", height],
  ] as const)
    Object.defineProperty(HTMLElement.prototype, k, {
      configurable: true,
      value: v,
    });
  return () => {
    for (const [k, d] of saved)
      if (d) Object.defineProperty(HTMLElement.prototype, k, d);
  };
}

/** The drawn charts inside `root`, once `count` of them have been drawn. */
export async function drawnCharts(
  root: HTMLElement,
  count: number,
): Promise<echarts.ECharts[]> {
  let charts: echarts.ECharts[] = [];
  await waitFor(() => {
    charts = [...root.querySelectorAll("div")]
      .map((d) => echarts.getInstanceByDom(d))
      .filter((c): c is echarts.ECharts => !!c && hasSeries(c));
    if (charts.length < count) throw new Error("charts not drawn yet");
  });
  return charts;
}

type SeriesOption = { type?: string; name?: string; data?: unknown[] };
const seriesOf = (c: echarts.ECharts) =>
  (c.getOption() as { series?: SeriesOption[] }).series ?? [];
const hasSeries = (c: echarts.ECharts) => seriesOf(c).length > 0;

/**
 * The colour each series is drawn in, as the engine resolved it; a pie gives
 * one entry per slice.
 */
export function drawnColors(chart: echarts.ECharts): string[] {
  return seriesOf(chart).flatMap((s, seriesIndex) =>
    s.type === "pie"
      ? (s.data ?? []).map((_, dataIndex) =>
          String(chart.getVisual({ seriesIndex, dataIndex }, "color")),
        )
      : [String(chart.getVisual({ seriesIndex }, "color"))],
  );
}

/** Names of the series (or slices) that share a colour with an earlier one. */
export function sharedColors(chart: echarts.ECharts): string[] {
  const seen = new Map<string, string>();
  const shared: string[] = [];
  const names = seriesOf(chart).flatMap((s) =>
    s.type === "pie"
      ? (s.data ?? []).map((d) => String((d as { name?: unknown }).name))
      : [String(s.name)],
  );
  drawnColors(chart).forEach((c, i) => {
    const key = c.toLowerCase();
    if (seen.has(key)) shared.push(`${seen.get(key)} = ${names[i]} (${key})`);
    else seen.set(key, names[i]);
  });
  return shared;
}
