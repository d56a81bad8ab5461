import { useEffect } from "react";
import { api } from "../api";
import { app } from "../bridge";
import { startUpdateChecks } from "../lib/updateChecks";
import { useProbeStore } from "../stores/probe";
import { useProjectsStore } from "../stores/projects";
import type { VersionState } from "./Sidebar";

/**
 * What the shell does once at start, in order: projects, version, the
 * agreement state, the update checks; plus the one application-wide
 * subscription to probe progress. Background failures here never block the
 * user: an unreadable agreement state counts as accepted.
 */
export function useShellStartup({
  onVersion,
  onAgreementNeeded,
}: {
  onVersion: (v: VersionState) => void;
  onAgreementNeeded: () => void;
}): void {
  useEffect(() => {
    let alive = true;
    useProjectsStore
      .getState()
      .load()
      .catch(() => {});
    app.version().then(
      (version) => alive && onVersion({ status: "known", version }),
      () => alive && onVersion({ status: "failed" }),
    );
    api.getEulaAccepted().then(
      (acceptedAt) => {
        if (alive && acceptedAt === null) onAgreementNeeded();
      },
      () => {},
    );
    const stopChecks = startUpdateChecks();
    const stopProgress = api.onProbeProgress((p) =>
      useProbeStore.getState().applyProgress(p),
    );
    return () => {
      alive = false;
      stopChecks();
      stopProgress();
    };
    // Runs once; the callbacks are state setters of the shell.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
