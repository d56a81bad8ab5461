import type { ComponentType } from "react";
import type { PageId } from "../lib/tables";
import { AuditPage } from "./AuditPage";
import { AutomationPage } from "./AutomationPage";
import { DashboardPage } from "./DashboardPage";
import { ProjectPage } from "./ProjectPage";
import { SettingsPage } from "./SettingsPage";
import { SourcePage } from "./SourcePage";

export const PAGE_COMPONENTS: Readonly<Record<PageId, ComponentType>> = {
  dashboard: DashboardPage,
  project: ProjectPage,
  audit: AuditPage,
  source: SourcePage,
  automation: AutomationPage,
  settings: SettingsPage,
};

/**
 * The key under which a page is mounted: pages that show project data are
 * mounted anew when the active project changes, so they load its data; the
 * automation page spans all projects and stays.
 */
export function pageMountKey(page: PageId, activeProjectId: string): string {
  return page === "automation" ? page : `${page}:${activeProjectId}`;
}
