import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetSharedDialogStack } from "../components/dialogStackContext";
import { resetAnnouncer } from "../lib/announcer";
import { forgetKeptMetrics } from "../pages/dashboard/keptMetrics";

// waitFor and findBy wait for their condition this long (the library's own
// default is one second): the suite runs beside the C++ tests on a loaded
// machine, and only a hang should run into it.
configure({ asyncUtilTimeout: 2 * 60_000 });
// The live regions repeat what a page shows; a query by text finds the
// page's own line (a test reads the regions with `announced`).
configure({
  defaultIgnore: "script, style, [data-live-region], [data-live-region] *",
});

// Each test starts with no dialog open and no focus remembered, and the
// stack listens from the start, as the application's does.
beforeEach(() => resetSharedDialogStack());

afterEach(() => {
  cleanup();
  resetAnnouncer();
  forgetKeptMetrics();
  // Node-environment test files have no web storage.
  if (typeof localStorage !== "undefined") localStorage.clear();
  if (typeof sessionStorage !== "undefined") sessionStorage.clear();
});
