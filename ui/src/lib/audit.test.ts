import { describe, expect, it } from "vitest";
import {
  changeText,
  compareState,
  orderPair,
  previousOf,
  recheckPair,
  splitPaths,
  todoList,
  type AuditCheck,
  type AuditSummary,
} from "./audit";

const audit = (id: string, p: Partial<AuditSummary> = {}): AuditSummary => ({
  id,
  url: "https://brand.com",
  score: 50,
  isCompetitor: false,
  hasAi: false,
  createdAt: 0,
  ...p,
});

describe("re-check strip", () => {
  it.each([
    [
      "same own address",
      [audit("b", { createdAt: 2 }), audit("a", { createdAt: 1 })],
      true,
    ],
    [
      "different addresses",
      [audit("b"), audit("a", { url: "https://other.com" })],
      false,
    ],
    [
      "a competitor's record",
      [audit("b", { isCompetitor: true }), audit("a")],
      false,
    ],
    ["one record", [audit("a")], false],
  ])("%s", (_, audits, shown) => {
    expect(recheckPair(audits) !== null).toBe(shown);
  });
});

describe("comparison", () => {
  it.each([
    ["fail", "pass", "fixed"],
    ["pass", "warn", "new"],
    ["warn", "fail", "open"],
    ["pass", "pass", "kept"],
    [null, "pass", "fixed"],
  ] as const)("%s → %s is %s", (a, b, want) => {
    expect(compareState(a, b)).toBe(want);
  });
  it.each([
    ["by time", 5, 1],
    // Two audits of one second: the back end's list (newest first) decides.
    ["within one second", 7, 7],
  ])(
    "takes the older record as the baseline and finds the previous one %s",
    (_, newerAt, olderAt) => {
      const older = audit("o", { createdAt: olderAt });
      const newer = audit("n", { createdAt: newerAt });
      const list = [
        newer,
        audit("x", { createdAt: olderAt, url: "https://x.com" }),
        older,
      ];
      expect(orderPair(list, newer, older)).toEqual([older, newer]);
      expect(orderPair(list, older, newer)).toEqual([older, newer]);
      expect(previousOf(list, newer)?.id).toBe("o");
      expect(previousOf(list, older)).toBeNull();
    },
  );
  it.each([
    [82.5, 80, "持平", "▲ +2.5"],
    [70, 71, "持平", "▼ 1.0"],
    [70, 70, "（持平）", "（持平）"],
  ])("%d vs %d", (now, before, even, want) => {
    expect(changeText(now, before, even)).toBe(want);
  });
});

it("lists failures before warnings", () => {
  const c = (id: string, status: string): AuditCheck => ({
    id,
    group: "crawler",
    title: id,
    status,
    detail: "",
    fix: "",
    weight: 1,
  });
  expect(
    todoList([c("a", "warn"), c("b", "pass"), c("c", "fail")]).map((x) => x.id),
  ).toEqual(["c", "a"]);
});

it("splits directories on either comma", () => {
  expect(splitPaths(" /blog，/news , ,/faq")).toEqual([
    "/blog",
    "/news",
    "/faq",
  ]);
});
