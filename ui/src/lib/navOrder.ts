import { PAGE_IDS, isPageId, type PageId } from "./tables";

/**
 * The order shown in the sidebar: the stored order without ids that name no
 * page (or repeat one), then every page the stored order lacks, in default
 * order. A page added in a later version therefore appears at the end.
 */
export function mergeNavOrder(
  stored: readonly unknown[] | undefined,
): PageId[] {
  const shown: PageId[] = [];
  for (const id of stored ?? []) {
    if (isPageId(id) && !shown.includes(id)) shown.push(id);
  }
  for (const id of PAGE_IDS) {
    if (!shown.includes(id)) shown.push(id);
  }
  return shown;
}

/** The order after dropping `active` on `over`: it takes that position. */
export function moveNavItem(
  order: readonly PageId[],
  active: PageId,
  over: PageId,
): PageId[] {
  const from = order.indexOf(active);
  const to = order.indexOf(over);
  if (from < 0 || to < 0 || from === to) return [...order];
  const next = [...order];
  next.splice(from, 1);
  next.splice(to, 0, active);
  return next;
}
