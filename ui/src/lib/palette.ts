import { PLATFORM_NAMES, type ChartColors } from "./tables";

// Series colours after the preset's own colour, in the order they are handed
// out: the Okabe–Ito set (told apart under the common colour-vision
// deficiencies) without its black and yellow, which vanish on the dark and
// the light background, then a few of Paul Tol's muted colours.
const CANDIDATES: readonly string[] = [
  "#e69f00",
  "#009e73",
  "#cc79a7",
  "#56b4e9",
  "#d55e00",
  "#0072b2",
  "#999933",
  "#aa4499",
  "#44aa99",
  "#882255",
];

// Colours closer than this (CIE76 ΔE) read as the same line or slice.
const MIN_DISTANCE = 20;

function lab(hex: string): [number, number, number] {
  const n = Number.parseInt(hex.slice(1), 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  const x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const f = (t: number) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
  return [116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))];
}

function luminance(hex: string): number {
  const n = Number.parseInt(hex.slice(1), 16);
  const [r, g, b] = [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The WCAG contrast ratio of two "#rrggbb" colours, from 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** `top` laid over `bottom` at `alpha` (0 to 1), as "#rrggbb". */
export function blend(top: string, bottom: string, alpha: number): string {
  const rgb = (hex: string) => {
    const n = Number.parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  };
  const [t, u] = [rgb(top), rgb(bottom)];
  return `#${t.map((v, i) => hex2(v * alpha + u[i] * (1 - alpha))).join("")}`;
}

/** How far apart two "#rrggbb" colours look (CIE76 ΔE). */
export function colorDistance(a: string, b: string): number {
  const [l1, a1, b1] = lab(a);
  const [l2, a2, b2] = lab(b);
  return Math.hypot(l1 - l2, a1 - a2, b1 - b2);
}

const hex2 = (v: number) =>
  Math.round(Math.min(255, Math.max(0, v)))
    .toString(16)
    .padStart(2, "0");

// Beyond the fixed set, hues a golden angle apart at a middle lightness.
function generated(i: number): string {
  const h = (i * 137.508) % 360;
  const s = 0.6;
  const l = 0.5;
  const k = (m: number) => (m + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const ch = (m: number) =>
    255 * (l - a * Math.max(-1, Math.min(k(m) - 3, 9 - k(m), 1)));
  return `#${hex2(ch(0))}${hex2(ch(8))}${hex2(ch(4))}`;
}

/**
 * `count` different colours for the series (or pie slices) of one chart: the
 * preset's colour first, then colours that stay clear of it, of each other and
 * of the colours in `avoid` (such as the emphasis colour of an overall line).
 */
export function seriesColors(
  colors: ChartColors,
  count: number,
  avoid: readonly string[] = [colors.emphasis],
): string[] {
  const out = [colors.primary.toLowerCase()];
  const taken = [...out, ...avoid.map((c) => c.toLowerCase())];
  const clear = (c: string) =>
    taken.every((t) => t !== c && colorDistance(c, t) >= MIN_DISTANCE);
  const take = (c: string) => {
    out.push(c);
    taken.push(c);
  };
  for (const c of CANDIDATES) {
    if (out.length >= count) return out;
    if (clear(c)) take(c);
  }
  // Many series: the distance is kept while it can be, then only difference.
  for (let i = 0; out.length < count; i++) {
    const c = generated(i);
    if (i >= 360 ? !taken.includes(c) : clear(c)) take(c);
  }
  return out;
}

/** The source categories in the order the back end groups them. */
export const SOURCE_CATEGORIES = [
  "百科与权威",
  "新闻媒体",
  "UGC 与社媒",
  "电商与平台",
  "开发者社区",
  "行业垂直",
  "其他",
] as const;

const FIXED_CATEGORY_COLORS: Readonly<Record<string, string>> = {
  新闻媒体: "#0ea5e9",
  "UGC 与社媒": "#8b5cf6",
  电商与平台: "#f59e0b",
  开发者社区: "#10b981",
  行业垂直: "#f43f5e",
  其他: "#cbd5e1",
};

/**
 * The colour of each source category: 百科与权威 in the preset's colour, the
 * others fixed. A preset whose colour is (nearly) a category's own colour —
 * the green and the violet preset — would make two slices one, so that
 * category takes the next free series colour instead.
 */
export function categoryColors(colors: ChartColors): Map<string, string> {
  const primary = colors.primary.toLowerCase();
  const map = new Map<string, string>([["百科与权威", primary]]);
  const used = [primary, ...Object.values(FIXED_CATEGORY_COLORS)];
  const spare = seriesColors(colors, CANDIDATES.length + 1, used).slice(1);
  for (const [category, color] of Object.entries(FIXED_CATEGORY_COLORS)) {
    map.set(
      category,
      colorDistance(color, primary) < MIN_DISTANCE ? spare.shift()! : color,
    );
  }
  return map;
}

/**
 * One colour per name: categories keep their own colour, any other name takes
 * a series colour that no category in the chart uses.
 */
export function sliceColors(
  colors: ChartColors,
  names: readonly string[],
): string[] {
  const fixed = categoryColors(colors);
  const used = names.flatMap((n) => fixed.get(n) ?? []);
  const others = names.filter((n) => !fixed.has(n)).length;
  const free = seriesColors(colors, others + used.length + 1, [
    colors.emphasis,
    ...used,
  ]).filter((c) => !used.includes(c));
  return names.map((n) => fixed.get(n) ?? free.shift()!);
}

/**
 * The colour of each platform in `ids`, the same in every chart of a mode and
 * preset: the known platforms hold fixed places in one series palette (in the
 * order of their display names), any other id follows them in name order.
 */
export function platformColors(
  colors: ChartColors,
  ids: readonly string[],
): string[] {
  const known = Object.keys(PLATFORM_NAMES);
  const others = [...new Set(ids)].filter((id) => !known.includes(id)).sort();
  const order = [...known, ...others];
  const palette = seriesColors(colors, order.length);
  return ids.map((id) => palette[order.indexOf(id)]);
}
