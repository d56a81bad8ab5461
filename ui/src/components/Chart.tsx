import type * as echarts from "echarts/core";
import { useEffect, useMemo, useRef, useState } from "react";
import { estimateTextWidth, fitLegend, LEGEND_FONT } from "../lib/chartParts";
import { seriesColors } from "../lib/palette";
import { useChartColors } from "./useChartColors";

// ECharts is loaded with the first chart drawn, not with the program: most
// starts show no chart, and the engine is the largest part of the front end.
let engine: Promise<typeof echarts> | null = null;
function loadEngine(): Promise<typeof echarts> {
  engine ??= import("./chartEngine").then((m) => m.echarts);
  return engine;
}

export type ChartOption = echarts.EChartsCoreOption;

// The engine hands palette colours out by series, and within a pie by slice;
// a palette as long as the larger of the two never repeats a colour.
function colorsNeeded(option: ChartOption): number {
  const series = Array.isArray(option.series) ? option.series : [];
  const slices = series.map((s) => {
    const { type, data } = (s ?? {}) as { type?: unknown; data?: unknown };
    return type === "pie" && Array.isArray(data) ? data.length : 0;
  });
  return Math.max(1, series.length, ...slices);
}

// Legend names are measured as the engine measures them: on a canvas, in the
// legend's font. Without a canvas (tests) an estimate stands in.
let measuring: CanvasRenderingContext2D | null | undefined;
function measureLegendText(text: string): number {
  if (measuring === undefined) {
    try {
      measuring = document.createElement("canvas").getContext("2d") ?? null;
    } catch {
      measuring = null;
    }
    if (measuring) measuring.font = LEGEND_FONT;
  }
  return measuring
    ? measuring.measureText(text).width
    : estimateTextWidth(text);
}

/** The one wrapper through which the pages draw ECharts charts. */
export function Chart({
  option,
  height = 240,
  className = "",
}: {
  option: ChartOption;
  height?: number;
  className?: string;
}) {
  const el = useRef<HTMLDivElement>(null);
  const chart = useRef<echarts.ECharts | null>(null);
  const colors = useChartColors();
  const [ready, setReady] = useState(false);
  const [width, setWidth] = useState(0);
  // The legend wraps to as many rows as the width needs; the chart grows by
  // those rows, so the plot keeps its height.
  const fitted = useMemo(
    () => fitLegend(option, width, measureLegendText),
    [option, width],
  );

  useEffect(() => {
    let gone = false;
    let instance: echarts.ECharts | null = null;
    let observer: ResizeObserver | null = null;
    loadEngine().then((engine) => {
      if (gone || !el.current) return;
      const current = engine.init(el.current, undefined, { renderer: "svg" });
      instance = current;
      chart.current = current;
      observer =
        typeof ResizeObserver === "undefined"
          ? null
          : new ResizeObserver(() => {
              setWidth(el.current?.clientWidth ?? 0);
              current.resize();
            });
      observer?.observe(el.current);
      setWidth(el.current.clientWidth);
      setReady(true);
    });
    return () => {
      gone = true;
      observer?.disconnect();
      instance?.dispose();
      chart.current = null;
    };
  }, []);

  useEffect(() => {
    const current = chart.current;
    if (!current) return;
    // A legend that gained or lost a row changed the box's height just now.
    if (el.current && current.getHeight() !== el.current.clientHeight)
      current.resize();
    current.setOption(
      {
        backgroundColor: "transparent",
        color: seriesColors(colors, colorsNeeded(fitted.option)),
        textStyle: { color: colors.text },
        ...fitted.option,
      },
      { notMerge: true },
    );
  }, [fitted, colors, ready]);

  return (
    <div
      ref={el}
      className={className}
      style={{ height: height + fitted.extraHeight }}
    />
  );
}
