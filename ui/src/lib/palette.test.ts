import { describe, expect, it } from "vitest";
import {
  categoryColors,
  colorDistance,
  platformColors,
  SOURCE_CATEGORIES,
  seriesColors,
  sliceColors,
} from "./palette";
import { chartColors, THEME_PRESETS } from "./tables";

const THEMES = THEME_PRESETS.flatMap((p) =>
  (["light", "dark"] as const).map((m) => [p.id, m] as const),
);

const closestPair = (cs: readonly string[]) => {
  let min = Infinity;
  for (let i = 0; i < cs.length; i++)
    for (let j = i + 1; j < cs.length; j++)
      min = Math.min(min, colorDistance(cs[i], cs[j]));
  return min;
};

describe.each(THEMES)("palette of %s in %s mode", (preset, mode) => {
  const colors = chartColors(preset, mode);

  it("starts with the preset's colour and keeps eight series clearly apart", () => {
    const cs = seriesColors(colors, 8);
    expect(cs[0]).toBe(colors.primary);
    expect(closestPair(cs)).toBeGreaterThanOrEqual(20);
    // The overall line is drawn in the emphasis colour.
    for (const c of cs)
      expect(colorDistance(c, colors.emphasis)).toBeGreaterThanOrEqual(20);
  });

  it("never repeats a colour, however many series", () => {
    expect(new Set(seriesColors(colors, 60)).size).toBe(60);
  });

  it("gives the seven source categories seven distinct colours", () => {
    const cs = SOURCE_CATEGORIES.map((c) => categoryColors(colors).get(c)!);
    expect(closestPair(cs)).toBeGreaterThanOrEqual(14);
    expect(cs[0]).toBe(colors.primary);
  });

  it("keeps category colours and colours other names apart from them", () => {
    const names = ["其他", "我的官网", "新闻媒体", "竞品", "第三方"];
    const cs = sliceColors(colors, names);
    expect(new Set(cs).size).toBe(names.length);
    expect(cs[0]).toBe(categoryColors(colors).get("其他"));
    expect(cs[2]).toBe(categoryColors(colors).get("新闻媒体"));
  });
});

it("keeps the fixed category colours where the preset does not clash", () => {
  expect(
    Object.fromEntries(categoryColors(chartColors("velm", "light"))),
  ).toEqual({
    百科与权威: "#1d67f0",
    新闻媒体: "#0ea5e9",
    "UGC 与社媒": "#8b5cf6",
    电商与平台: "#f59e0b",
    开发者社区: "#10b981",
    行业垂直: "#f43f5e",
    其他: "#cbd5e1",
  });
  // The green preset in dark mode is 开发者社区's own colour.
  const jade = categoryColors(chartColors("jade", "dark"));
  expect(jade.get("百科与权威")).toBe("#10b981");
  expect(jade.get("开发者社区")).not.toBe("#10b981");
  expect(jade.get("UGC 与社媒")).toBe("#8b5cf6");
});

describe.each(THEMES)("platform colours of %s in %s mode", (preset, mode) => {
  const colors = chartColors(preset, mode);
  const all = ["ark", "qwen", "kimi", "zhipu", "yuanbao", "deepseek"];
  // The trend draws every platform; the answer history only those that
  // answered one question, in the order they answered.
  it.each([
    ["the trend", all],
    ["a history of two platforms", ["qwen", "deepseek"]],
    ["a history in another order", ["deepseek", "kimi", "qwen"]],
    ["with an unknown platform", ["qwen", "acme", "ark"]],
  ])("gives each platform its one colour in %s", (_, ids) => {
    const everywhere = new Map(
      all.map((id, i) => [id, platformColors(colors, all)[i]]),
    );
    const shown = platformColors(colors, ids);
    ids.forEach((id, i) => {
      if (everywhere.has(id)) expect(shown[i], id).toBe(everywhere.get(id));
    });
    expect(new Set(shown).size).toBe(ids.length);
  });
});
