import { AutomationKind, type AutomationCalendarItem, type Json } from "../api";
import { failure, success, warning, type Message } from "./messages";

export interface SchedulePreset {
  label: string;
  cron: string;
}

export const SCHEDULE_PRESETS: readonly SchedulePreset[] = [
  { label: "每周一 08:00", cron: "0 0 8 * * 1" },
  { label: "每天 08:00", cron: "0 0 8 * * *" },
  { label: "每月 1 日 08:00", cron: "0 0 8 1 * *" },
];

export const CUSTOM_PRESET_LABEL = "自定义…";

/** The schedule a task gets when it is created from its empty row. */
export const DEFAULT_TASK_CRON = "0 0 8 * * 1";

export interface TaskKindInfo {
  kind: AutomationKind;
  label: string;
  tip: string;
}

/** The three kinds, in the order in which a project's rows show them. */
export const TASK_KINDS: readonly TaskKindInfo[] = [
  {
    kind: AutomationKind.Probe,
    label: "探测链",
    tip: "向已配 Key 的平台探测问题池，解析回答并生成诊断；发现负面表述时预警",
  },
  {
    kind: AutomationKind.Audit,
    label: "官网体检",
    tip: "体检官网的 AI 可读性；得分比上次下降 5 分及以上时预警",
  },
  {
    kind: AutomationKind.Report,
    label: "诊断周报",
    tip: "导出品牌报告；配置了报告邮件时自动发送",
  },
];

export function kindLabel(kind: string): string {
  return TASK_KINDS.find((k) => k.kind === kind)?.label ?? kind;
}

export const RUN_STATUS_LABELS: Readonly<Record<string, string>> = {
  success: "成功",
  failed: "失败",
  skipped_budget: "预算跳过",
  skipped_running: "执行中跳过",
  skipped_empty: "无数据",
  running: "执行中",
};

/** A run state's label; a state this page does not know is shown as it is. */
export function runStatusLabel(status: string): string {
  return Object.hasOwn(RUN_STATUS_LABELS, status)
    ? RUN_STATUS_LABELS[status]
    : status;
}

export interface TaskTemplate {
  label: string;
  kind: AutomationKind;
  cron: string;
  /** The schedule in words, for the confirmation. */
  when: string;
}

export const TASK_TEMPLATES: readonly TaskTemplate[] = [
  {
    label: "每周一探测链",
    kind: AutomationKind.Probe,
    cron: "0 0 8 * * 1",
    when: "每周一 08:00",
  },
  {
    label: "每周官网体检",
    kind: AutomationKind.Audit,
    cron: "0 0 9 * * 1",
    when: "每周一 09:00",
  },
  {
    label: "每月诊断报告",
    kind: AutomationKind.Report,
    cron: "0 0 9 1 * *",
    when: "每月 1 日 09:00",
  },
];

/** A cron text with its fields separated by single blanks. */
export function normalizeCron(text: string): string {
  return text.trim().split(/\s+/).filter(Boolean).join(" ");
}

/** The preset a cron text stands for, or null when it is a custom one. */
export function presetOf(cron: string): SchedulePreset | null {
  const key = normalizeCron(cron);
  return SCHEDULE_PRESETS.find((p) => p.cron === key) ?? null;
}

/**
 * The confirmation of a template button. Saving a task replaces the task of
 * that kind a project already has, so the question says so.
 */
export function templateQuestion(t: TaskTemplate, projects: number): string {
  return (
    `为全部 ${projects} 个项目创建「${t.label}」任务？` +
    `每个项目已有的「${kindLabel(t.kind)}」任务都会被替换为「${t.when}」并启用。`
  );
}

/**
 * The audit address as the task holds it; the field shows "" for none.
 * The back end hands the stored JSON value through, so anything but a text
 * counts as none.
 */
export function auditUrlOf(url: Json | undefined): string {
  return typeof url === "string" ? url : "";
}

/**
 * The address to send when the audit field is left. An empty field must
 * clear a stored address, and only an empty text does that (null keeps
 * whatever was stored): runs then fall back to the project's web site.
 */
export function auditUrlToSend(field: string): string {
  return field.trim();
}

/** A budget typed by the user: a non-negative number, or null. */
export function parseBudget(text: string): number | null {
  const t = text.trim();
  if (t === "") return null;
  const n = Number(t);
  if (!Number.isFinite(n) || n < 0) return null;
  return n;
}

export type BudgetTone = "normal" | "warning" | "error";

/** How full the month's budget is, as a bar: per cent and colour. */
export function budgetUsage(
  spent: number,
  budget: number,
): { percent: number; tone: BudgetTone } {
  const percent = Math.min((spent / Math.max(budget, 0.01)) * 100, 100);
  const tone: BudgetTone =
    percent >= 100 ? "error" : percent >= 80 ? "warning" : "normal";
  return { percent: Math.max(percent, 0), tone };
}

/** A number of yuan that may be missing (null for a figure that was not finite). */
export function yuan(v: number | null | undefined, digits: number): string {
  return typeof v === "number" && Number.isFinite(v) ? v.toFixed(digits) : "—";
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Unix seconds as local "MM-DD HH:mm". */
export function monthDayTime(ts: number): string {
  const d = new Date(ts * 1000);
  return `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** Unix seconds as local "YYYY-MM-DD HH:mm". */
export function dateTime(ts: number): string {
  const d = new Date(ts * 1000);
  return `${d.getFullYear()}-${monthDayTime(ts)}`;
}

/** Unix seconds as local "HH:mm". */
export function hourMinute(ts: number): string {
  const d = new Date(ts * 1000);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** A project as the automation page names it: its name, else its id's start. */
export function projectLabel(p: { id: string; name?: string | null }): string {
  return p.name && p.name.trim() !== "" ? p.name : p.id.slice(0, 8);
}

export interface CalendarFire {
  at: number;
  projectId: string;
  kind: string;
}

export interface CalendarDay {
  day: number;
  fires: CalendarFire[];
}

export interface CalendarMonth {
  year: number;
  /** 0 = January, as Date counts. */
  month: number;
  /** Weeks from Sunday to Saturday; null pads the days outside the month. */
  weeks: (CalendarDay | null)[][];
  /** Fires that fall on a day of this month. */
  total: number;
}

export const WEEKDAY_HEADERS = ["日", "一", "二", "三", "四", "五", "六"];

/**
 * The month's grid with each fire on its local day. The calendar asks for
 * the next 31 days, which runs into the following month; fires outside the
 * shown month are neither drawn nor counted in its total.
 */
export function calendarMonth(
  year: number,
  month: number,
  items: readonly AutomationCalendarItem[],
): CalendarMonth {
  const daysInMonth = new Date(year, month + 1, 0).getDate();
  const days: CalendarDay[] = Array.from({ length: daysInMonth }, (_, i) => ({
    day: i + 1,
    fires: [],
  }));
  let total = 0;
  for (const item of items) {
    for (const at of item.fires) {
      const d = new Date(at * 1000);
      if (d.getFullYear() !== year || d.getMonth() !== month) continue;
      days[d.getDate() - 1].fires.push({
        at,
        projectId: item.projectId,
        kind: item.kind,
      });
      total++;
    }
  }
  for (const d of days) d.fires.sort((a, b) => a.at - b.at);

  const lead = new Date(year, month, 1).getDay();
  const cells: (CalendarDay | null)[] = [
    ...Array.from({ length: lead }, () => null),
    ...days,
  ];
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (CalendarDay | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return { year, month, weeks, total };
}

/** A notice of an automation run shown in the page's banner: a warning. */
export function noticeMessage(message: string): Message {
  return warning(message);
}

/**
 * The page message after "运行": the summary, in the tone of the outcome: a
 * failure as an error, a skipped run as a warning.
 */
export function runOutcomeMessage(status: string, summary: string): Message {
  if (status === "success") return success(summary);
  const text = `任务结束（${runStatusLabel(status)}）：${summary}`;
  return status === "failed" ? failure(text) : warning(text);
}
