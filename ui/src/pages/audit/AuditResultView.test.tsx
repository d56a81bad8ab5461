import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AuditRecord } from "../../lib/audit";
import { AuditResultView } from "./AuditResultView";

const group = (key: string, label: string, score: number, weight: number) => ({
  key,
  label,
  score,
  weight,
});

const audit: AuditRecord = {
  id: "a1",
  url: "https://www.example-brand.com",
  score: 71.0,
  isCompetitor: false,
  // Group scores are out of 100, as stored; the weights are their shares.
  groups: [
    group("crawler", "AI 爬虫可达", 70.0, 30),
    group("schema", "结构化数据", 100.0, 25),
    group("content", "内容结构", 40.0, 20),
  ],
  checks: [],
  ai: null,
  createdAt: 1_700_000_000,
};

describe("AuditResultView", () => {
  it.each([
    ["AI 爬虫可达", "21.0 / 30", "70%", "bg-amber-500"],
    ["结构化数据", "25.0 / 25", "100%", "bg-emerald-500"],
    ["内容结构", "8.0 / 20", "40%", "bg-rose-500"],
  ])(
    "shows the group %s as its points of the weight and its score as the bar",
    (label, points, width, colour) => {
      render(<AuditResultView audit={audit} />);
      const row = screen.getAllByText(label)[0].closest("li")!;
      expect(row).toHaveTextContent(points);
      const bar = row.querySelector("span > span") as HTMLElement;
      expect(bar.style.width).toBe(width);
      expect(bar).toHaveClass(colour);
    },
  );
});
