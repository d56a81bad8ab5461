import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { AuditComparison } from "../../api";
import { recordedAnswers } from "../../api/answers.contract";
import type { AuditSummary } from "../../lib/audit";
import { mockBackend } from "../../test/backend";
import { CompareDialog } from "./CompareDialog";

const summary = (id: string, createdAt: number): AuditSummary => ({
  id,
  url: "https://brand.example",
  score: 50,
  isCompetitor: false,
  hasAi: false,
  createdAt,
});
const pair: [AuditSummary, AuditSummary] = [
  summary("old", 1),
  summary("new", 2),
];

// A stored audit whose groups text did not read and whose check lacks its
// title and, on the baseline side, its status and detail: the back end
// sends nulls there.
const damaged: AuditComparison = {
  checks: [
    {
      competitor: { detail: "已部署", status: "pass" },
      group: null,
      id: "llms_txt",
      own: { detail: null, status: null },
      title: null,
    },
  ],
  competitor: {
    createdAt: 2,
    groups: [{ key: "crawler", score: 80 }],
    score: 70,
    url: "u",
  },
  own: { createdAt: 1, groups: null, score: 60, url: "u" },
};

describe("CompareDialog", () => {
  it("shows the back end's recorded comparison: groups and every check", async () => {
    mockBackend().handle("compare_audits", () => recordedAnswers.compareAudits);
    render(<CompareDialog audits={pair} pair={pair} onClose={() => {}} />);
    const shown = await screen.findByTestId("audit-compare");
    expect(within(shown).getByText("AI 爬虫可达")).toBeInTheDocument();
    expect(within(shown).getAllByRole("listitem")).toHaveLength(22);
  });

  it("shows a comparison with the nulls of a damaged stored audit", async () => {
    mockBackend().handle("compare_audits", () => damaged);
    render(<CompareDialog audits={pair} pair={pair} onClose={() => {}} />);
    const shown = await screen.findByTestId("audit-compare");
    expect(within(shown).queryAllByRole("row")).toHaveLength(0);
    const [item] = within(shown).getAllByRole("listitem");
    // A baseline without a status does not pass: the check counts as fixed.
    expect(item).toHaveTextContent("已修复");
    expect(item).toHaveTextContent("基线：现状：已部署");
  });
});
