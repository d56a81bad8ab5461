import type * as echarts from "echarts/core";
import { useEffect, useRef, useState } from "react";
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
          : new ResizeObserver(() => current.resize());
      observer?.observe(el.current);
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
    chart.current?.setOption(
      {
        backgroundColor: "transparent",
        color: seriesColors(colors, colorsNeeded(option)),
        textStyle: { color: colors.text },
        ...option,
      },
      { notMerge: true },
    );
  }, [option, colors, ready]);

  return <div ref={el} className={className} style={{ height }} />;
}
