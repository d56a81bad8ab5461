/**
 * The back end's recorded event payloads (tests/golden/events, one payload
 * of each kind, written by the C++ answer-contract test) checked against the
 * payload types of the subscriptions, as answers.contract.ts checks the
 * answers: a member that the back end drops or renames, once recorded, fails
 * the type check here, and so does a text outside a union the type names.
 */
import type { DragDropPayload } from "../bridge";
import type { EventWrapper } from "./define";
import type { api } from "./commands";
import type { Gaps, NoGaps, Recorded } from "./recorded";

import update_download_progress from "../../../tests/golden/events/update-download-progress.json";
import automation_notice from "../../../tests/golden/events/automation-notice.json";
import automation_run from "../../../tests/golden/events/automation-run.json";
import analysis_progress from "../../../tests/golden/events/analysis-progress.json";
import probe_progress from "../../../tests/golden/events/probe-progress.json";
import site_audit_progress from "../../../tests/golden/events/site-audit-progress.json";
import drag_drop from "../../../tests/golden/events/drag-drop.json";

/** The payload an event subscription hands to its callback. */
export type PayloadOf<W> = W extends EventWrapper<infer T> ? T : never;

type Api = typeof api;
type Payloads<W extends keyof Api> = readonly Recorded<PayloadOf<Api[W]>>[];

/**
 * One entry per subscription of `api` (contract.test.ts holds it complete)
 * and one for the window's drag-drop event, which the bridge listens to.
 */
export const recordedEvents = {
  onUpdateProgress:
    update_download_progress satisfies Payloads<"onUpdateProgress">,
  onAutomationNotice:
    automation_notice satisfies Payloads<"onAutomationNotice">,
  onAutomationRun: automation_run satisfies Payloads<"onAutomationRun">,
  onProbeProgress: probe_progress satisfies Payloads<"onProbeProgress">,
  onAnalysisProgress:
    analysis_progress satisfies Payloads<"onAnalysisProgress">,
  onSiteAuditProgress:
    site_audit_progress satisfies Payloads<"onSiteAuditProgress">,
  dragDrop: drag_drop satisfies readonly Recorded<DragDropPayload>[],
};

type Recordings = typeof recordedEvents;
type PayloadType<K extends keyof Recordings> = K extends keyof Api
  ? PayloadOf<Api[K]>
  : DragDropPayload;

/** Every member of every payload appears in a recording: see recorded.ts. */
export type RecordingsShowEveryEventMember = NoGaps<{
  [K in keyof Recordings]: Gaps<PayloadType<K>[], Recordings[K]>;
}>;
