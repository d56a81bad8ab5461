import { describe, expect, it } from "vitest";
import {
  TASK_TEMPLATES,
  auditUrlOf,
  auditUrlToSend,
  budgetUsage,
  calendarMonth,
  dateTime,
  monthDayTime,
  noticeMessage,
  parseBudget,
  presetOf,
  projectLabel,
  runOutcomeMessage,
  runStatusLabel,
  templateQuestion,
} from "./automation";
import { failure, success, warning } from "./messages";

/** Unix seconds of a local wall-clock time (month 0 = January). */
const local = (y: number, m: number, d: number, h = 8, min = 0) =>
  new Date(y, m, d, h, min).getTime() / 1000;

describe("budget", () => {
  it.each([
    { text: "0", value: 0 },
    { text: "20", value: 20 },
    { text: " 12.5 ", value: 12.5 },
    { text: "-1", value: null },
    { text: "abc", value: null },
    { text: "", value: null },
    { text: "  ", value: null },
    { text: "12元", value: null },
    { text: "Infinity", value: null },
  ])("typed $text reads as $value", ({ text, value }) => {
    expect(parseBudget(text)).toBe(value);
  });

  it.each([
    { spent: 0, budget: 20, percent: 0, tone: "normal" },
    { spent: 15.9, budget: 20, percent: 79.5, tone: "normal" },
    { spent: 16, budget: 20, percent: 80, tone: "warning" },
    { spent: 19.99, budget: 20, percent: 99.95, tone: "warning" },
    { spent: 20, budget: 20, percent: 100, tone: "error" },
    { spent: 35, budget: 20, percent: 100, tone: "error" },
    // A budget of 0 is measured against one fen, so the bar never divides by 0.
    { spent: 0.005, budget: 0, percent: 50, tone: "normal" },
    { spent: 0, budget: 0, percent: 0, tone: "normal" },
  ])(
    "spent $spent of $budget fills $percent% ($tone)",
    ({ spent, budget, percent, tone }) => {
      const u = budgetUsage(spent, budget);
      expect(u.percent).toBeCloseTo(percent, 6);
      expect(u.tone).toBe(tone);
    },
  );
});

describe("schedules and labels", () => {
  it.each([
    { cron: "0 0 8 * * 1", preset: "每周一 08:00" },
    { cron: "0 0 8 * * *", preset: "每天 08:00" },
    { cron: "0 0 8 1 * *", preset: "每月 1 日 08:00" },
    { cron: "  0  0 8 * *   1 ", preset: "每周一 08:00" },
    { cron: "0 30 8 * * 1", preset: null },
    { cron: "0 0 9 * * 1", preset: null },
    { cron: "", preset: null },
  ])("cron '$cron' is preset $preset", ({ cron, preset }) => {
    expect(presetOf(cron)?.label ?? null).toBe(preset);
  });

  it.each([
    { status: "success", label: "成功" },
    { status: "failed", label: "失败" },
    { status: "skipped_budget", label: "预算跳过" },
    { status: "skipped_running", label: "执行中跳过" },
    { status: "skipped_empty", label: "无数据" },
    { status: "running", label: "执行中" },
    { status: "toString", label: "toString" },
    { status: "queued", label: "queued" },
  ])("run state $status reads $label", ({ status, label }) => {
    expect(runStatusLabel(status)).toBe(label);
  });

  it.each([
    { status: "success", msg: success("探测完成") },
    { status: "failed", msg: failure("任务结束（失败）：探测完成") },
    {
      status: "skipped_budget",
      msg: warning("任务结束（预算跳过）：探测完成"),
    },
    {
      status: "skipped_running",
      msg: warning("任务结束（执行中跳过）：探测完成"),
    },
    // A summary that mentions a warning of its own keeps the run's tone.
    {
      status: "success",
      msg: success("探测完成；⚠ 2 条负面"),
      summary: "探测完成；⚠ 2 条负面",
    },
  ])(
    "a run ending $status reports $msg.text",
    ({ status, msg, summary = "探测完成" }) => {
      expect(runOutcomeMessage(status, summary)).toEqual(msg);
    },
  );

  it("a notice is a warning, its text as the back end wrote it", () => {
    expect(noticeMessage("发现 2 条负面表述")).toEqual(
      warning("发现 2 条负面表述"),
    );
  });

  it.each([
    { p: { id: "p-1234567890", name: "品牌甲" }, label: "品牌甲" },
    { p: { id: "p-1234567890", name: "" }, label: "p-123456" },
    { p: { id: "p-1234567890", name: "  " }, label: "p-123456" },
    { p: { id: "default" }, label: "default" },
  ])("project $p.id is named $label", ({ p, label }) => {
    expect(projectLabel(p)).toBe(label);
  });

  it("a template's question says that every project's task of that kind is replaced", () => {
    const audit = TASK_TEMPLATES.find((t) => t.kind === "audit")!;
    expect(templateQuestion(audit, 3)).toBe(
      "为全部 3 个项目创建「每周官网体检」任务？每个项目已有的「官网体检」任务都会被替换为「每周一 09:00」并启用。",
    );
  });

  it("times read in local time", () => {
    expect(monthDayTime(local(2026, 0, 5, 7, 3))).toBe("01-05 07:03");
    expect(dateTime(local(2026, 11, 31, 23, 59))).toBe("2026-12-31 23:59");
  });
});

describe("audit address", () => {
  it.each([
    { stored: "https://a.example", field: "https://a.example" },
    { stored: null, field: "" },
    { stored: "", field: "" },
    { stored: 42, field: "" },
  ])("stored $stored shows '$field'", ({ stored, field }) => {
    expect(auditUrlOf(stored)).toBe(field);
  });

  // Null would keep the stored address; clearing the field must clear it.
  it.each([
    { field: "", sent: "" },
    { field: "   ", sent: "" },
    { field: " https://b.example/ ", sent: "https://b.example/" },
  ])("field '$field' is sent as '$sent'", ({ field, sent }) => {
    expect(auditUrlToSend(field)).toBe(sent);
  });
});

describe("calendar month", () => {
  const item = (fires: number[], kind = "probe", projectId = "p1") => ({
    id: `${projectId}-${kind}`,
    projectId,
    kind,
    cron: "",
    fires,
  });

  it.each([
    {
      name: "fires of the next month are left out of the total",
      items: [
        item([
          local(2026, 11, 21),
          local(2026, 11, 28),
          local(2027, 0, 4),
          local(2027, 0, 11),
        ]),
      ],
      total: 2,
      perDay: { 21: 1, 28: 1 },
    },
    {
      name: "two tasks on one day count twice",
      items: [
        item([local(2026, 11, 16, 8), local(2026, 11, 17, 8)]),
        item([local(2026, 11, 16, 9)], "audit"),
      ],
      total: 3,
      perDay: { 16: 2, 17: 1 },
    },
    {
      name: "the first and last minute of the month are in it",
      items: [item([local(2026, 11, 1, 0, 0), local(2026, 11, 31, 23, 59)])],
      total: 2,
      perDay: { 1: 1, 31: 1 },
    },
    {
      name: "a fire of the month before is not counted",
      items: [item([local(2026, 10, 30, 23, 59)])],
      total: 0,
      perDay: {},
    },
    { name: "no tasks", items: [], total: 0, perDay: {} },
  ])("$name", ({ items, total, perDay }) => {
    const m = calendarMonth(2026, 11, items);
    expect(m.total).toBe(total);
    const counted = Object.fromEntries(
      m.weeks
        .flat()
        .filter((d) => d !== null && d.fires.length > 0)
        .map((d) => [d!.day, d!.fires.length]),
    );
    expect(counted).toEqual(perDay);
  });

  it.each([
    // 1 December 2026 is a Tuesday; 1 February 2026 a Sunday (28 days).
    { year: 2026, month: 11, lead: 2, weeks: 5, days: 31 },
    { year: 2026, month: 1, lead: 0, weeks: 4, days: 28 },
    { year: 2024, month: 1, lead: 4, weeks: 5, days: 29 },
  ])(
    "$year-$month starts on weekday $lead and has $weeks weeks",
    ({ year, month, lead, weeks, days }) => {
      const m = calendarMonth(year, month, []);
      expect(m.weeks).toHaveLength(weeks);
      expect(m.weeks.every((w) => w.length === 7)).toBe(true);
      const flat = m.weeks.flat();
      expect(flat.findIndex((d) => d !== null)).toBe(lead);
      expect(flat.filter((d) => d !== null).map((d) => d!.day)).toEqual(
        Array.from({ length: days }, (_, i) => i + 1),
      );
    },
  );

  it("keeps each day's fires in time order", () => {
    const m = calendarMonth(2026, 11, [
      item([local(2026, 11, 16, 9)], "audit"),
      item([local(2026, 11, 16, 8)]),
    ]);
    const day = m.weeks.flat().find((d) => d?.day === 16)!;
    expect(day.fires.map((f) => f.kind)).toEqual(["probe", "audit"]);
  });
});
