import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { DEFAULT_PRESET, type EffectiveMode } from "../lib/tables";

export const THEME_KEY = "ov-theme-storage";

export type ThemeChoice = "system" | "light" | "dark";

interface ThemeState {
  theme: ThemeChoice;
  themePreset: string;
  effectiveMode: EffectiveMode;
  setTheme(theme: ThemeChoice): void;
  setPreset(preset: string): void;
  /** Called when the system's colour-scheme preference changes. */
  setSystemDark(dark: boolean): void;
}

export function effectiveModeOf(
  theme: ThemeChoice,
  systemDark: boolean,
): EffectiveMode {
  if (theme === "light" || theme === "dark") return theme;
  return systemDark ? "dark" : "light";
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemPrefersDark(): boolean {
  try {
    return window.matchMedia?.(DARK_QUERY).matches ?? false;
  } catch {
    // A window without the query gets the light scheme; nothing to tell.
    return false;
  }
}

export const useThemeStore = create<ThemeState>()(
  persist(
    (set, get) => ({
      theme: "system",
      themePreset: DEFAULT_PRESET,
      effectiveMode: systemPrefersDark() ? "dark" : "light",
      setTheme: (theme) =>
        set({
          theme,
          effectiveMode: effectiveModeOf(theme, systemPrefersDark()),
        }),
      setPreset: (themePreset) => set({ themePreset }),
      setSystemDark: (dark) =>
        set({ effectiveMode: effectiveModeOf(get().theme, dark) }),
    }),
    {
      name: THEME_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({
        theme: s.theme,
        themePreset: s.themePreset,
        effectiveMode: s.effectiveMode,
      }),
    },
  ),
);

/** Puts the mode class, the preset and the background on the root element. */
export function applyTheme(
  root: HTMLElement,
  mode: EffectiveMode,
  preset: string,
): void {
  root.classList.toggle("dark", mode === "dark");
  root.classList.toggle("light", mode === "light");
  root.setAttribute("data-preset", preset);
  root.style.backgroundColor = mode === "dark" ? "#0a0f1a" : "#f8fafc";
}

/**
 * Keeps the root element in step with the store, and the store with the
 * system preference while the choice is "system". Returns a stop function.
 */
export function startThemeSync(root: HTMLElement = document.documentElement) {
  const store = useThemeStore;
  store.getState().setSystemDark(systemPrefersDark());
  const sync = () => {
    const s = store.getState();
    applyTheme(root, s.effectiveMode, s.themePreset);
  };
  sync();
  const unsubscribe = store.subscribe(sync);

  let mql: MediaQueryList | null = null;
  const onChange = (e: MediaQueryListEvent) =>
    store.getState().setSystemDark(e.matches);
  try {
    mql = window.matchMedia?.(DARK_QUERY) ?? null;
    mql?.addEventListener("change", onChange);
  } catch {
    // Without the query the scheme simply does not follow the system.
    mql = null;
  }
  return () => {
    unsubscribe();
    mql?.removeEventListener("change", onChange);
  };
}
