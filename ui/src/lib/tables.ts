import type { QuestionType } from "../api";

export const PRODUCT_NAME = "Kelvarine";

export const PLATFORM_NAMES: Readonly<Record<string, string>> = {
  ark: "豆包",
  qwen: "通义",
  kimi: "Kimi",
  zhipu: "智谱",
  yuanbao: "元宝",
  deepseek: "DeepSeek",
};

/** The platform's display name; an unknown id is shown as it is. */
export function platformName(id: string): string {
  return Object.hasOwn(PLATFORM_NAMES, id) ? PLATFORM_NAMES[id] : id;
}

export const QUESTION_TYPE_LABELS: Readonly<Record<QuestionType, string>> = {
  category: "品类词",
  brand: "品牌词",
  competitor: "竞品语境",
};

export type ThemePresetId = "velm" | "ember" | "jade" | "violet";

export interface ThemePreset {
  id: ThemePresetId;
  label: string;
  light: string;
  dark: string;
}

export const THEME_PRESETS: readonly ThemePreset[] = [
  { id: "velm", label: "晴空蓝", light: "#1d67f0", dark: "#3385fb" },
  { id: "ember", label: "暖橙", light: "#ea580c", dark: "#f97316" },
  { id: "jade", label: "翡翠绿", light: "#059669", dark: "#10b981" },
  { id: "violet", label: "紫罗兰", light: "#7c3aed", dark: "#8b5cf6" },
];

export const DEFAULT_PRESET: ThemePresetId = "velm";

export function findPreset(id: string | undefined): ThemePreset {
  return THEME_PRESETS.find((p) => p.id === id) ?? THEME_PRESETS[0];
}

export type PageId =
  "dashboard" | "project" | "audit" | "source" | "automation" | "settings";

export interface PageDef {
  id: PageId;
  label: string;
}

/** The pages in their default navigation order. */
export const PAGES: readonly PageDef[] = [
  { id: "dashboard", label: "看板" },
  { id: "project", label: "项目" },
  { id: "audit", label: "优化" },
  { id: "source", label: "信源" },
  { id: "automation", label: "自动化" },
  { id: "settings", label: "设置" },
];

export const PAGE_IDS: readonly PageId[] = PAGES.map((p) => p.id);

export function isPageId(id: unknown): id is PageId {
  return typeof id === "string" && (PAGE_IDS as readonly string[]).includes(id);
}

export type EffectiveMode = "light" | "dark";

export interface ChartColors {
  primary: string;
  text: string;
  legend: string;
  axisLine: string;
  splitLine: string;
  emphasis: string;
  /** Tooltip panel: background, text and border. */
  panel: string;
  panelText: string;
  panelBorder: string;
  /** A legend entry whose series is switched off. */
  inactive: string;
}

/** Chart colours follow the effective mode and the chosen preset. */
export function chartColors(
  preset: string | undefined,
  mode: EffectiveMode,
): ChartColors {
  const p = findPreset(preset);
  return mode === "dark"
    ? {
        primary: p.dark,
        text: "#94a3b8",
        legend: "#94a3b8",
        axisLine: "#334155",
        splitLine: "#1e293b",
        emphasis: "#e2e8f0",
        panel: "#1e293b",
        panelText: "#e2e8f0",
        panelBorder: "#334155",
        inactive: "#475569",
      }
    : {
        primary: p.light,
        text: "#94a3b8",
        legend: "#64748b",
        axisLine: "#e2e8f0",
        splitLine: "#f1f5f9",
        emphasis: "#0f172a",
        panel: "#ffffff",
        panelText: "#0f172a",
        panelBorder: "#e2e8f0",
        inactive: "#cbd5e1",
      };
}
