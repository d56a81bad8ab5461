import { useMemo } from "react";
import { useShallow } from "zustand/react/shallow";
import { chartColors, type ChartColors } from "../lib/tables";
import { useThemeStore } from "../stores/theme";

/**
 * The chart colours of the current mode and preset, for building options.
 * The same object until the theme changes: options built from it, and the
 * charts drawing them, stay as they are across a page's other redraws.
 */
export function useChartColors(): ChartColors {
  const { preset, mode } = useThemeStore(
    useShallow((s) => ({ preset: s.themePreset, mode: s.effectiveMode })),
  );
  return useMemo(() => chartColors(preset, mode), [preset, mode]);
}
