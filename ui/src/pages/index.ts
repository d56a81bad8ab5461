import { lazy, type ComponentType } from "react";
import type { PageId } from "../lib/tables";

// Each page's code is loaded when the page is first opened, so a start parses
// only the shell and the page it shows.
export const PAGE_COMPONENTS: Readonly<Record<PageId, ComponentType>> = {
  dashboard: lazy(() =>
    import("./dashboard/DashboardPage").then((m) => ({
      default: m.DashboardPage,
    })),
  ),
  project: lazy(() =>
    import("./project/ProjectPage").then((m) => ({ default: m.ProjectPage })),
  ),
  audit: lazy(() =>
    import("./audit/AuditPage").then((m) => ({ default: m.AuditPage })),
  ),
  source: lazy(() =>
    import("./source/SourcePage").then((m) => ({ default: m.SourcePage })),
  ),
  automation: lazy(() =>
    import("./automation/AutomationPage").then((m) => ({
      default: m.AutomationPage,
    })),
  ),
  settings: lazy(() =>
    import("./settings/SettingsPage").then((m) => ({
      default: m.SettingsPage,
    })),
  ),
};

/**
 * The key under which a page is mounted: pages that show project data are
 * mounted anew when the active project changes, so they load its data; the
 * automation page spans all projects and stays.
 */
export function pageMountKey(page: PageId, activeProjectId: string): string {
  return page === "automation" ? page : `${page}:${activeProjectId}`;
}
