import { describe, expect, it } from "vitest";
import { mergeNavOrder, moveNavItem } from "./navOrder";
import { PAGE_IDS, type PageId } from "./tables";

describe("mergeNavOrder", () => {
  it.each<{ name: string; stored: unknown[] | undefined; shown: PageId[] }>([
    {
      name: "nothing stored gives the default order",
      stored: undefined,
      shown: [...PAGE_IDS],
    },
    {
      name: "an empty order gives the default order",
      stored: [],
      shown: [...PAGE_IDS],
    },
    {
      name: "a full stored order is kept",
      stored: [
        "settings",
        "source",
        "automation",
        "audit",
        "project",
        "dashboard",
      ],
      shown: [
        "settings",
        "source",
        "automation",
        "audit",
        "project",
        "dashboard",
      ],
    },
    {
      name: "pages missing from the stored order follow in default order",
      stored: ["source", "dashboard"],
      shown: [
        "source",
        "dashboard",
        "project",
        "audit",
        "automation",
        "settings",
      ],
    },
    {
      name: "ids that name no page are dropped",
      stored: ["reports", "settings", 42, null],
      shown: [
        "settings",
        "dashboard",
        "project",
        "audit",
        "source",
        "automation",
      ],
    },
    {
      name: "a repeated id is shown once",
      stored: ["audit", "audit", "dashboard"],
      shown: [
        "audit",
        "dashboard",
        "project",
        "source",
        "automation",
        "settings",
      ],
    },
  ])("$name", ({ stored, shown }) => {
    expect(mergeNavOrder(stored)).toEqual(shown);
  });
});

describe("moveNavItem", () => {
  const order: PageId[] = [...PAGE_IDS];
  it.each<{ active: PageId; over: PageId; result: PageId[] }>([
    {
      active: "settings",
      over: "dashboard",
      result: [
        "settings",
        "dashboard",
        "project",
        "audit",
        "source",
        "automation",
      ],
    },
    {
      active: "dashboard",
      over: "audit",
      result: [
        "project",
        "audit",
        "dashboard",
        "source",
        "automation",
        "settings",
      ],
    },
    { active: "source", over: "source", result: [...PAGE_IDS] },
  ])("dropping $active on $over", ({ active, over, result }) => {
    expect(moveNavItem(order, active, over)).toEqual(result);
  });
});
