import { beforeEach, describe, expect, it } from "vitest";
import { mockBackend } from "../test/backend";
import { ACTIVE_PROJECT_KEY, useProjectsStore } from "./projects";

const project = (id: string) => ({
  id,
  name: `项目${id}`,
  brandName: `品牌${id}`,
});

beforeEach(() => {
  useProjectsStore.setState({ projects: [], activeId: "", loaded: false });
});

describe("projects store", () => {
  it.each([
    {
      name: "a stored project that exists stays active",
      stored: "b",
      ids: ["a", "b"],
      active: "b",
    },
    {
      name: "a deleted stored project gives way to the first",
      stored: "gone",
      ids: ["a", "b"],
      active: "a",
    },
    {
      name: "nothing stored takes the first",
      stored: null,
      ids: ["a"],
      active: "a",
    },
    {
      name: "no project at all stores the empty id",
      stored: "gone",
      ids: [],
      active: "",
    },
  ])("$name", async ({ stored, ids, active }) => {
    if (stored !== null) localStorage.setItem(ACTIVE_PROJECT_KEY, stored);
    mockBackend().handle("list_projects", () => ids.map(project));
    await useProjectsStore.getState().load();
    expect(useProjectsStore.getState()).toMatchObject({
      activeId: active,
      loaded: true,
    });
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe(active);
  });

  it("setActive accepts only loaded projects and remembers them", async () => {
    mockBackend().handle("list_projects", () => ["a", "b"].map(project));
    await useProjectsStore.getState().load();
    useProjectsStore.getState().setActive("zzz");
    expect(useProjectsStore.getState().activeId).toBe("a");
    useProjectsStore.getState().setActive("b");
    expect(useProjectsStore.getState().activeId).toBe("b");
    expect(localStorage.getItem(ACTIVE_PROJECT_KEY)).toBe("b");
  });
});
