// The optimisation page's rules over stored site audits.

export interface AuditSummary {
  id: string;
  url: string;
  score: number | null;
  isCompetitor: boolean;
  hasAi: boolean;
  createdAt: number;
}

export interface AuditCheck {
  id: string;
  group: string;
  title: string;
  status: string;
  detail: string;
  fix: string;
  weight: number;
}

export interface AuditGroup {
  key: string;
  label: string;
  score: number;
  weight: number;
}

/** The parser model's review of the home page. */
export interface AuditAiReview {
  score: number;
  strengths: string[];
  fixes: string[];
}

/** An audit as stored and read back. */
export interface StoredAudit {
  id: string;
  url: string;
  score: number | null;
  isCompetitor: boolean;
  groups: AuditGroup[] | null;
  checks: AuditCheck[] | null;
  ai: AuditAiReview | null;
  createdAt: number;
}

/** An audit just run, with the number of pages it read. */
export interface NewAudit extends StoredAudit {
  pages: number;
}

/** What the page shows: a new audit, or a stored one without its page count. */
export type AuditRecord = StoredAudit & { pages?: number };

export const STATUS_LABELS: Readonly<Record<string, string>> = {
  pass: "通过",
  warn: "待优化",
  fail: "未通过",
};

export const scoreTone = (s: number) =>
  s >= 80 ? "text-emerald-600" : s >= 50 ? "text-amber-600" : "text-rose-600";

/** The checks still to fix: failures before warnings, each group in registry order. */
export function todoList(checks: readonly AuditCheck[]): AuditCheck[] {
  return [
    ...checks.filter((c) => c.status === "fail"),
    ...checks.filter((c) => c.status === "warn"),
  ];
}

/** "▲ +2.5", "▼ 1.0" or the even text. */
export function changeText(now: number, before: number, even: string): string {
  const d = Math.round((now - before) * 10) / 10;
  if (d === 0) return even;
  return d > 0 ? `▲ +${d.toFixed(1)}` : `▼ ${Math.abs(d).toFixed(1)}`;
}

/**
 * The re-check strip: the two newest records are both of the project's own
 * site and of the same address.
 */
export function recheckPair(
  audits: readonly AuditSummary[],
): { now: AuditSummary; before: AuditSummary } | null {
  const [now, before] = audits;
  if (!now || !before) return null;
  if (now.isCompetitor || before.isCompetitor || now.url !== before.url)
    return null;
  return { now, before };
}

/**
 * The newest older record of the same address: the "上次" of the picker.
 * `audits` is the back end's list, newest first. Times have whole seconds, so
 * two audits of one second tie on `createdAt`; the list's order (which the back
 * end breaks by insertion) tells which came first.
 */
export function previousOf(
  audits: readonly AuditSummary[],
  target: AuditSummary,
): AuditSummary | null {
  const at = audits.findIndex((a) => a.id === target.id);
  return audits.slice(at + 1).find((a) => a.url === target.url) ?? null;
}

/** The pair as [baseline, compared]: the older record first, by the list's order. */
export function orderPair(
  audits: readonly AuditSummary[],
  a: AuditSummary,
  b: AuditSummary,
): [AuditSummary, AuditSummary] {
  if (a.createdAt !== b.createdAt) {
    return a.createdAt < b.createdAt ? [a, b] : [b, a];
  }
  const position = (x: AuditSummary) => audits.findIndex((y) => y.id === x.id);
  return position(a) >= position(b) ? [a, b] : [b, a];
}

export type CompareState = "fixed" | "new" | "open" | "kept";

export const COMPARE_LABELS: Readonly<Record<CompareState, string>> = {
  fixed: "✓ 已修复",
  new: "🆕 新增问题",
  open: "⚠ 仍待整改",
  kept: "➖ 维持通过",
};

export function compareState(
  baseline: string | null,
  now: string | null,
): CompareState {
  const was = baseline === "pass";
  const is = now === "pass";
  if (!was && is) return "fixed";
  if (was && !is) return "new";
  if (!was && !is) return "open";
  return "kept";
}

/** Directory lists typed with full-width or ASCII commas. */
export function splitPaths(text: string): string[] {
  return text
    .split(/[,，]/)
    .map((s) => s.trim())
    .filter(Boolean);
}

/** Year-month-day hour:minute in local time. */
export function dateTime(seconds: number): string {
  const d = new Date(seconds * 1000);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

export function hostLabel(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}
