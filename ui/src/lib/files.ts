/** The first of the dropped files that is an .xlsx workbook, by its name. */
export function firstWorkbook(paths: readonly string[]): string | null {
  return paths.find((p) => p.toLowerCase().endsWith(".xlsx")) ?? null;
}
