import type * as echarts from "echarts/core";
import { useId, useLayoutEffect, useMemo, useRef, useState } from "react";
import { estimateTextWidth, fitLegend, LEGEND_FONT } from "../lib/chartParts";
import type { ChartTable } from "../lib/chartText";
import { seriesColors } from "../lib/palette";
import { useChartColors } from "./useChartColors";

// ECharts is loaded with the first chart drawn, not with the program: most
// starts show no chart, and the engine is the largest part of the front end.
let engine: Promise<typeof echarts> | null = null;
// The engine once loaded: later charts start with it at once.
let loadedEngine: typeof echarts | null = null;
function loadEngine(): Promise<typeof echarts> {
  engine ??= import("./chartEngine").then((m) => (loadedEngine = m.echarts));
  return engine;
}

export type ChartOption = echarts.EChartsCoreOption;

/**
 * What an option draws, as text: pages build their options anew at each
 * redraw, and an option that draws the same as the last one must not make
 * the engine draw the chart again. Functions (formatters) count by their
 * source.
 */
function drawingKey(option: ChartOption): string {
  return JSON.stringify(option, (_key, value: unknown) =>
    typeof value === "function" ? String(value) : value,
  );
}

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

/**
 * The one wrapper through which the pages draw ECharts charts. Every chart
 * says what it shows in words (`description`, the engine's own `aria`
 * label); one whose values a sentence cannot hold gives them as a table on
 * demand (`table`, behind 「查看数据表」).
 */
export function Chart({
  option,
  description,
  table,
  height = 240,
  className = "",
}: {
  option: ChartOption;
  description: string;
  table?: ChartTable;
  height?: number;
  className?: string;
}) {
  const tableId = useId();
  const [showTable, setShowTable] = useState(false);
  const el = useRef<HTMLDivElement>(null);
  const chart = useRef<echarts.ECharts | null>(null);
  const colors = useChartColors();
  const [ready, setReady] = useState(false);
  const [width, setWidth] = useState(0);
  const key = drawingKey(option);
  // The option as first given for what it draws (see drawingKey).
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const drawn = useMemo(() => option, [key]);
  // The legend wraps to as many rows as the width needs; the chart grows by
  // those rows, so the plot keeps its height.
  const fitted = useMemo(
    () => fitLegend(drawn, width, measureLegendText),
    [drawn, width],
  );

  // Started and drawn before the page is painted: a page that shows
  // charts shows them in its first frame, not one or two frames later (each
  // a paint of the whole page in the window).
  useLayoutEffect(() => {
    let gone = false;
    let instance: echarts.ECharts | null = null;
    let observer: ResizeObserver | null = null;
    const start = (engine: typeof echarts) => {
      if (gone || !el.current) return;
      const current = engine.init(el.current, undefined, { renderer: "svg" });
      instance = current;
      chart.current = current;
      observer =
        typeof ResizeObserver === "undefined"
          ? null
          : new ResizeObserver(() => {
              // A chart in a hidden tab keeps its size and drawing for
              // when the tab is shown again, and a tab shown again at the
              // size it had is not drawn anew.
              const w = el.current?.clientWidth ?? 0;
              const h = el.current?.clientHeight ?? 0;
              if (w === 0) return;
              setWidth(w);
              if (w === current.getWidth() && h === current.getHeight()) return;
              current.resize();
            });
      observer?.observe(el.current);
      setWidth(el.current.clientWidth);
      setReady(true);
    };
    if (loadedEngine) start(loadedEngine);
    else void loadEngine().then(start);
    return () => {
      gone = true;
      observer?.disconnect();
      instance?.dispose();
      chart.current = null;
    };
  }, []);

  useLayoutEffect(() => {
    const current = chart.current;
    // Only once the start has read the box's width: in the start's own
    // commit the legend is still fitted to no width, and a drawing made
    // then would be replaced at once.
    if (!current || !ready) return;
    // A legend that gained or lost a row changed the box's height just now.
    if (el.current && current.getHeight() !== el.current.clientHeight)
      current.resize();
    current.setOption(
      {
        // Drawn at once, not grown in over a second: the engine's animation
        // redraws every element each frame while the page is being shown,
        // and in the window that work delays the page's first frames.
        animation: false,
        backgroundColor: "transparent",
        color: seriesColors(colors, colorsNeeded(fitted.option)),
        textStyle: { color: colors.text },
        aria: { enabled: true, label: { description } },
        ...fitted.option,
      },
      { notMerge: true },
    );
  }, [fitted, colors, ready, description]);

  const drawing = (
    <div
      ref={el}
      className={className}
      style={{ height: height + fitted.extraHeight }}
    />
  );
  if (!table) return drawing;
  return (
    <div>
      {drawing}
      <button
        type="button"
        aria-expanded={showTable}
        aria-controls={tableId}
        onClick={() => setShowTable((v) => !v)}
        className="mt-1 text-xs text-slate-500 underline-offset-2 hover:text-primary hover:underline dark:text-slate-400"
      >
        {showTable ? "收起数据表" : "查看数据表"}
      </button>
      <div id={tableId} hidden={!showTable} className="mt-2 overflow-x-auto">
        {showTable && (
          <table className="w-full text-xs [&_td]:py-0.5 [&_td]:pr-3 [&_th]:py-1 [&_th]:pr-3">
            <caption className="sr-only">{description}</caption>
            <thead>
              <tr className="text-left text-slate-500 dark:text-slate-400">
                {table.head.map((h, i) => (
                  <th key={i} scope="col" className="font-normal">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {table.rows.map((row, r) => (
                <tr
                  key={r}
                  className="border-t border-slate-100 dark:border-slate-800"
                >
                  {row.map((cell, c) =>
                    c === 0 ? (
                      <th key={c} scope="row" className="text-left font-normal">
                        {cell}
                      </th>
                    ) : (
                      <td key={c}>{cell}</td>
                    ),
                  )}
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}
