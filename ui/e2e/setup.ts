import { afterEach } from "vitest";
import { reportFailure } from "./harness";

// A failed browser test leaves what the page showed and which calls it was
// waiting on; a time-out otherwise says only which step ran out.
afterEach(async ({ task }) => {
  if (task.result?.state === "fail") await reportFailure(task.name);
});
