import { describe, expect, it } from "vitest";
import {
  axisTooltip,
  cellTooltip,
  estimateTextWidth,
  fitLegend,
  LEGEND_GRID_TOP,
  LEGEND_ROW_HEIGHT,
  legendRows,
  pointTooltip,
  sliceTooltip,
  topLegend,
} from "./chartParts";
import { chartColors, type EffectiveMode } from "./tables";

const light = chartColors("velm", "light");
const dark = chartColors("velm", "dark");

// What the engine hands a formatter: its own swatch markup first.
const point = (seriesName: string, value: unknown, extra = {}) => ({
  marker: '<i class="swatch"></i>',
  seriesName,
  value,
  axisValueLabel: "2026-12-15",
  name: "2026-12-15",
  ...extra,
});

// The tooltip's text as the user reads it.
const shown = (html: string) =>
  html
    .replace(/<br\/>/g, "\n")
    .replace(/<[^>]+>/g, "")
    .replace(/&emsp;/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");

describe("axis tooltip", () => {
  it.each([
    [
      "rates as whole per cent",
      "percent",
      [point("通义", 0.5833333333333334), point("整体", 7 / 12)],
      "2026-12-15\n通义 58%\n整体 58%",
    ],
    [
      "average ranks with one decimal",
      "rank",
      [point("豆包", 2.3333333333333335), point("整体", 1)],
      "2026-12-15\n豆包 第2.3名\n整体 第1.0名",
    ],
    [
      "audit scores as the audit shows them",
      "score",
      [point("本项目官网", 85)],
      "2026-12-15\n本项目官网 85.0 分",
    ],
    [
      "a platform without a value that day is left out",
      "percent",
      [point("Kimi", null), point("智谱", "-"), point("元宝", 0.25)],
      "2026-12-15\n元宝 25%",
    ],
  ] as const)("%s", (_, kind, params, text) => {
    const tooltip = axisTooltip(light, kind);
    expect(tooltip.trigger).toBe("axis");
    expect(shown(tooltip.formatter([...params]))).toBe(text);
  });

  it("shows names as text and keeps each series' swatch", () => {
    const html = axisTooltip(light, "count").formatter([point("<b>乙</b>", 3)]);
    expect(html).toContain('<i class="swatch"></i>&lt;b&gt;乙&lt;/b&gt;');
    expect(shown(html)).toContain("<b>乙</b> 3 次");
  });
});

describe("point, slice and cell tooltips", () => {
  it("a point of the answer history names the time, the platform and the place", () => {
    const text = shown(
      pointTooltip(light, "place").formatter(
        point("DeepSeek", [4, 2], { name: "12-15 09:30" }),
      ),
    );
    expect(text).toBe("12-15 09:30\nDeepSeek 第2名");
  });

  it("a slice gives its count and its share in whole per cent", () => {
    const text = shown(
      sliceTooltip(light).formatter({
        ...point("", 12),
        name: "新闻媒体",
        percent: 34.2857,
      }),
    );
    expect(text).toBe("新闻媒体 12 次（34%）");
  });

  it("a heat-map cell names its platform and category", () => {
    const text = shown(
      cellTooltip(
        light,
        ["豆包", "通义"],
        ["新闻媒体", "其他"],
        "count",
      ).formatter(point("", [0, 1, 5])),
    );
    expect(text).toBe("通义 · 新闻媒体\n5 次");
  });
});

describe.each([
  ["light", light],
  ["dark", dark],
] as [EffectiveMode, ReturnType<typeof chartColors>][])(
  "tooltip and legend in the %s theme",
  (mode, colors) => {
    it("take the mode's colours, not the engine's light defaults", () => {
      const tooltip = axisTooltip(colors, "percent");
      const legend = topLegend(colors);
      expect(tooltip.backgroundColor).toBe(colors.panel);
      expect(tooltip.textStyle.color).toBe(colors.panelText);
      expect(tooltip.borderColor).toBe(colors.panelBorder);
      expect(legend.textStyle.color).toBe(colors.legend);
      expect(legend.inactiveColor).toBe(colors.inactive);
      // Every entry shows: no pager.
      expect(legend.type).not.toBe("scroll");
      if (mode === "dark") {
        expect(colors.panel).not.toMatch(/^#f|^#fff/i);
        // The overall line's swatch must stand out on the panel.
        expect(colors.emphasis).not.toBe(colors.panel);
      }
    });
  },
);

describe("legend rows", () => {
  // Each entry is 25 + 5 + text wide, entries 10 apart, 5 padding each side.
  const fixed = () => 40;
  it.each([
    ["nothing", [], 500, 0],
    ["one entry", ["a"], 500, 1],
    ["seven entries in a wide chart", Array(7).fill("x"), 900, 1],
    // 7 × (25 + 5 + 41.2 + 2) + 6 × 10 = 572 > 490.
    ["seven entries in a half-width chart", Array(7).fill("x"), 500, 2],
    ["seven entries in a narrow one", Array(7).fill("x"), 200, 4],
  ] as const)("%s", (_, names, width, rows) => {
    expect(legendRows(names, width, fixed)).toBe(rows);
  });

  it("moves the plot down by the extra rows and grows the chart as much", () => {
    const option = {
      legend: topLegend(light),
      grid: { left: 48, top: LEGEND_GRID_TOP },
      series: Array.from({ length: 7 }, (_, i) => ({ name: `平台${i}` })),
    };
    const { option: fitted, extraHeight } = fitLegend(option, 300, fixed);
    const rows = legendRows(
      option.series.map((s) => s.name),
      300,
      fixed,
    );
    expect(rows).toBeGreaterThan(1);
    expect(extraHeight).toBe((rows - 1) * LEGEND_ROW_HEIGHT);
    expect(fitted.grid).toEqual({
      left: 48,
      top: LEGEND_GRID_TOP + extraHeight,
    });
    // A chart without the top legend is left as it is.
    const pie = { series: [{ type: "pie" }] };
    expect(fitLegend(pie, 300, fixed)).toEqual({ option: pie, extraHeight: 0 });
  });

  it("estimates CJK names at a full em when there is no canvas", () => {
    expect(estimateTextWidth("整体")).toBe(24);
    expect(estimateTextWidth("DeepSeek")).toBeLessThan(8 * 12);
  });
});
