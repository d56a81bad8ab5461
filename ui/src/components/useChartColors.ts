import { useShallow } from "zustand/react/shallow";
import { chartColors, type ChartColors } from "../lib/tables";
import { useThemeStore } from "../stores/theme";

/** The chart colours of the current mode and preset, for building options. */
export function useChartColors(): ChartColors {
  const { preset, mode } = useThemeStore(
    useShallow((s) => ({ preset: s.themePreset, mode: s.effectiveMode })),
  );
  return chartColors(preset, mode);
}
