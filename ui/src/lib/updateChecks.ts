import { api } from "../api";
import { useUpdateStore } from "../stores/update";

export const FIRST_CHECK_DELAY_MS = 20_000;
export const CHECK_INTERVAL_MS = 6 * 60 * 60 * 1000;
export const VISIBLE_AGAIN_DELAY_MS = 30_000;

/**
 * One background check: only when the user left automatic checks on does it
 * reach the update server. Failures are the user's business only when they
 * asked, so they are swallowed here.
 */
export async function backgroundUpdateCheck(): Promise<void> {
  const config = await api.getUpdateConfig();
  if (config?.auto_check_on_startup !== true) return;
  const result = await api.checkForUpdate();
  if (result?.has_update === true) useUpdateStore.getState().show(result);
}

interface CheckerDeps {
  check?: () => Promise<void>;
  now?: () => number;
  doc?: Document;
}

/**
 * Schedules the background checks: the first shortly after start, then one
 * every six hours. Timers of a hidden web view may be throttled, so when the
 * page becomes visible again long after the last check, another one follows
 * soon. Returns a stop function.
 */
export function startUpdateChecks({
  check = backgroundUpdateCheck,
  now = Date.now,
  doc = document,
}: CheckerDeps = {}): () => void {
  let mainTimer: ReturnType<typeof setTimeout> | null = null;
  let visibleTimer: ReturnType<typeof setTimeout> | null = null;
  let inFlight = false;
  let lastCheckAt: number | null = null;
  let stopped = false;

  const schedule = (delay: number) => {
    if (mainTimer) clearTimeout(mainTimer);
    mainTimer = setTimeout(run, delay);
  };

  async function run() {
    if (stopped || inFlight) return;
    inFlight = true;
    try {
      await check();
    } catch {
      // Background checks stay silent.
    } finally {
      inFlight = false;
      lastCheckAt = now();
      if (!stopped) schedule(CHECK_INTERVAL_MS);
    }
  }

  const onVisibility = () => {
    if (doc.visibilityState !== "visible" || lastCheckAt === null) return;
    if (now() - lastCheckAt < CHECK_INTERVAL_MS) return;
    if (visibleTimer) clearTimeout(visibleTimer);
    visibleTimer = setTimeout(() => {
      visibleTimer = null;
      void run();
    }, VISIBLE_AGAIN_DELAY_MS);
  };

  schedule(FIRST_CHECK_DELAY_MS);
  doc.addEventListener("visibilitychange", onVisibility);

  return () => {
    stopped = true;
    if (mainTimer) clearTimeout(mainTimer);
    if (visibleTimer) clearTimeout(visibleTimer);
    doc.removeEventListener("visibilitychange", onVisibility);
  };
}
