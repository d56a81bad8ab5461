// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { blend, contrastRatio } from "./palette";
import { THEME_PRESETS } from "./tables";

// The stylesheet is what the pages draw with, so it is read as it ships:
// a shade changed there is checked here against every surface it sits on.
const CSS = readFileSync(new URL("../index.css", import.meta.url), "utf8");

interface Block {
  selector: string;
  vars: Map<string, string>;
}

function blocks(css: string): Block[] {
  const out: Block[] = [];
  for (const m of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const vars = new Map<string, string>();
    for (const d of m[2].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) {
      vars.set(d[1], d[2].trim());
    }
    // The text before a block ends with its selector, after any comment
    // and statement (such as the import) before it.
    const selector = m[1]
      .replace(/\/\*[\s\S]*?\*\//g, "")
      .split(";")
      .pop()!;
    out.push({ selector: selector.trim(), vars });
  }
  return out;
}

const ALL = blocks(CSS);

/** The custom properties of the root in a mode and preset, as cascaded. */
function rootVars(mode: "light" | "dark", preset: string): Map<string, string> {
  const applies = (sel: string) => {
    const m = /^:root(\.dark)?(?:\[data-preset="(\w+)"\])?$/.exec(sel);
    if (!m) return null;
    if (m[1] && mode !== "dark") return null;
    if (m[2] && m[2] !== preset) return null;
    return 1 + (m[1] ? 1 : 0) + (m[2] ? 1 : 0);
  };
  const matching = ALL.flatMap((b, order) => {
    const specificity = applies(b.selector);
    return specificity === null ? [] : [{ b, specificity, order }];
  }).sort((x, y) => x.specificity - y.specificity || x.order - y.order);
  const vars = new Map<string, string>();
  for (const { b } of matching) for (const [k, v] of b.vars) vars.set(k, v);
  return vars;
}

/** Theme keys that name a text colour, with the root property they read. */
const TEXT_TOKENS = [
  ...(ALL.find((b) => b.selector.startsWith("@theme"))?.vars ?? []),
]
  .filter(([k]) => k.startsWith("--text-color-"))
  .map(([k, v]) => [k, /^var\((--[\w-]+)\)$/.exec(v)?.[1] ?? v] as const);

// The surfaces text sits on: cards, the page, chips and rows, per mode.
const SURFACES = {
  light: ["#ffffff", "#f8fafc", "#f1f5f9"],
  dark: ["#0a0f1a", "#020618", "#0f172b", "#1d293d"],
};

const STATES = THEME_PRESETS.flatMap((p) =>
  (["light", "dark"] as const).map((mode) => [p.id, mode] as const),
);

describe("text contrast of the theme in every mode and preset", () => {
  it("names the text shades it checks", () => {
    expect(TEXT_TOKENS.map(([k]) => k)).toEqual(
      expect.arrayContaining([
        "--text-color-primary",
        "--text-color-slate-400",
        "--text-color-slate-500",
        "--text-color-emerald-600",
      ]),
    );
  });

  it.each(STATES)("%s in %s mode", (preset, mode) => {
    const vars = rootVars(mode, preset);
    const color = (name: string) => {
      const v = vars.get(name);
      expect(v, `${name} is set`).toMatch(/^#[0-9a-f]{6}$/i);
      return v!;
    };
    const primary = color("--kv-primary");
    const base = mode === "light" ? "#ffffff" : "#0f172b";
    // The preset's own colour stays as chosen; the text colours adapt.
    const fixed = THEME_PRESETS.find((p) => p.id === preset)!;
    expect(primary.toLowerCase()).toBe(fixed[mode]);
    const low: string[] = [];
    const need = (fg: string, bg: string, what: string) => {
      const ratio = contrastRatio(fg, bg);
      if (ratio < 4.5) low.push(`${what}: ${fg} on ${bg} ${ratio.toFixed(2)}`);
    };
    const onPrimary = color("--kv-on-primary");
    need(onPrimary, primary, "text on the preset colour");
    // A hovered button: 15 % of the colour away from its text mixed in.
    const hover = blend(color("--kv-primary-away"), primary, 0.15);
    need(onPrimary, hover, "text on the hovered preset colour");
    // A selected item: the preset colour at 10 % over the surface.
    const tint = blend(primary, base, 0.1);
    for (const [token, source] of TEXT_TOKENS) {
      const fg = color(source);
      for (const bg of [...SURFACES[mode], tint]) need(fg, bg, token);
    }
    expect(low).toEqual([]);
  });
});
