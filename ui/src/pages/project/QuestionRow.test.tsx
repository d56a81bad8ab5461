import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it, vi } from "vitest";
import { useProjectsStore } from "../../stores/projects";
import { fakeProjects, project } from "../../test/fakeProjects";
import { ProjectPage } from "./ProjectPage";

// Every drawing of a question row reads the three type labels for its type
// selection: counting those reads counts the rows drawn.
const reads = vi.hoisted(() => ({ n: 0 }));
vi.mock("../../lib/tables", async (original) => {
  const tables = await original<typeof import("../../lib/tables")>();
  return {
    ...tables,
    QUESTION_TYPE_LABELS: new Proxy(tables.QUESTION_TYPE_LABELS, {
      get(target, key, receiver) {
        reads.n++;
        return Reflect.get(target, key, receiver);
      },
    }),
  };
});

const ROWS = 60;

beforeEach(() => {
  useProjectsStore.setState({ projects: [], activeId: "", loaded: false });
});

it("draws again only the row of the question paused, not the whole pool", async () => {
  const fake = fakeProjects(
    [project("p1")],
    Array.from({ length: ROWS }, (_, i) => ({
      id: `q${i}`,
      question: `问题 ${i}`,
      questionType: "category" as const,
      group: "general",
      enabled: true,
      projectId: "p1",
    })),
  );
  fake.backend.handle("set_question_enabled", (a) => {
    const q = fake.questions.find((x) => x.id === a.id)!;
    q.enabled = a.enabled as boolean;
    return null;
  });
  await useProjectsStore.getState().load();
  render(<ProjectPage />);
  await screen.findByTestId("question-pool");
  const row = within(
    document.querySelector("[data-question-id='q7']") as HTMLElement,
  );

  reads.n = 0;
  await userEvent.click(row.getByRole("button", { name: "暂停：问题 7" }));
  await row.findByRole("button", { name: "恢复：问题 7" });
  expect(fake.backend.callsOf("set_question_enabled")).toEqual([
    { id: "q7", enabled: false },
  ]);
  // The reload gave every question as a new object. A pool drawn whole reads
  // 3 labels per row, 180 here; the paused row and the pool's own filter
  // chips and type selection read a few dozen.
  expect(reads.n).toBeLessThan(ROWS);
});
