import { Check } from "lucide-react";
import { Card } from "../../components/Card";
import { Chip } from "../../components/Chip";
import { THEME_PRESETS } from "../../lib/tables";
import { useThemeStore, type ThemeChoice } from "../../stores/theme";

const MODES: readonly { id: ThemeChoice; label: string }[] = [
  { id: "system", label: "跟随系统" },
  { id: "light", label: "浅色" },
  { id: "dark", label: "深色" },
];

export function AppearanceSection() {
  const theme = useThemeStore((s) => s.theme);
  const preset = useThemeStore((s) => s.themePreset);
  const mode = useThemeStore((s) => s.effectiveMode);
  const setTheme = useThemeStore((s) => s.setTheme);
  const setPreset = useThemeStore((s) => s.setPreset);
  const dark = mode === "dark";

  return (
    <Card title="外观">
      <p className="mb-1.5 text-xs font-medium text-slate-500">主题模式</p>
      <div
        className="flex flex-wrap items-center gap-1.5"
        role="group"
        aria-label="主题模式"
      >
        {MODES.map((m) => (
          <Chip
            key={m.id}
            active={theme === m.id}
            onClick={() => setTheme(m.id)}
          >
            {m.label}
          </Chip>
        ))}
        <span className="ml-2 text-xs text-slate-400" data-testid="theme-state">
          {theme === "system"
            ? `跟随系统，当前为${dark ? "深色" : "浅色"}`
            : `已选择${dark ? "深色" : "浅色"}主题`}
        </span>
      </div>
      <p className="mt-4 mb-1.5 text-xs font-medium text-slate-500">主题色彩</p>
      <div className="flex flex-wrap gap-3" role="group" aria-label="主题色彩">
        {THEME_PRESETS.map((p) => (
          <button
            key={p.id}
            type="button"
            aria-pressed={preset === p.id}
            onClick={() => setPreset(p.id)}
            className="flex items-center gap-2 rounded-lg px-2 py-1 text-sm ring-1 ring-slate-200 hover:ring-primary dark:ring-slate-700"
          >
            <span
              className="flex h-5 w-5 items-center justify-center rounded-full text-white"
              style={{ backgroundColor: dark ? p.dark : p.light }}
            >
              {preset === p.id && <Check size={12} aria-hidden />}
            </span>
            {p.label}
          </button>
        ))}
      </div>
    </Card>
  );
}
