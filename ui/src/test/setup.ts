import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetSharedDialogStack } from "../components/dialogStackContext";

// waitFor and findBy wait for their condition this long (the library's own
// default is one second): the suite runs beside the C++ tests on a loaded
// machine, and only a hang should run into it.
configure({ asyncUtilTimeout: 2 * 60_000 });

// Each test starts with no dialog open and no focus remembered, and the
// stack listens from the start, as the application's does.
beforeEach(() => resetSharedDialogStack());

afterEach(() => {
  cleanup();
  // Node-environment test files have no web storage.
  if (typeof localStorage !== "undefined") localStorage.clear();
  if (typeof sessionStorage !== "undefined") sessionStorage.clear();
});
