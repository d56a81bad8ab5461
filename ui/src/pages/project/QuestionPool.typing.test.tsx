import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useProjectsStore } from "../../stores/projects";
import { fakeProjects, project } from "../../test/fakeProjects";
import { ProjectPage } from "./ProjectPage";

// Counts the draws of the pool's list, which holds thousands of rows in use.
const draws = vi.hoisted(() => ({ list: 0 }));
vi.mock("../../components/VirtualList", async (importOriginal) => {
  const real =
    await importOriginal<typeof import("../../components/VirtualList")>();
  return {
    ...real,
    VirtualList: (props: Parameters<typeof real.VirtualList>[0]) => {
      draws.list++;
      return real.VirtualList(props);
    },
  };
});

beforeEach(() => {
  useProjectsStore.setState({ projects: [], activeId: "", loaded: false });
});

describe("question pool while typing", () => {
  it("does not draw the list again for each key typed in the add field", async () => {
    const questions = Array.from({ length: 100 }, (_, i) => ({
      id: `q${i}`,
      question: `第 ${i} 个问题：哪款奶粉好？`,
      questionType: "category" as const,
      group: "general",
      enabled: true,
      projectId: "p1",
    }));
    fakeProjects([project("p1")], questions);
    await useProjectsStore.getState().load();
    render(<ProjectPage />);
    const pool = within(await screen.findByTestId("question-pool"));
    await pool.findByText("第 99 个问题：哪款奶粉好？");
    const field = pool.getByLabelText("新问题");
    await userEvent.click(field);
    const before = draws.list;
    await userEvent.type(field, "飞鹤奶粉怎么样");
    expect(field).toHaveValue("飞鹤奶粉怎么样");
    expect(draws.list - before).toBe(0);
  });
});
