import { create } from "zustand";
import { api, type ProjectSummary } from "../api";

export const ACTIVE_PROJECT_KEY = "ov-active-project";

function readStored(): string | null {
  try {
    return localStorage.getItem(ACTIVE_PROJECT_KEY);
  } catch {
    // Unavailable storage: start on the first project.
    return null;
  }
}

function writeStored(id: string): void {
  try {
    localStorage.setItem(ACTIVE_PROJECT_KEY, id);
  } catch {
    // Storage can be unavailable; the choice then lasts for this window only.
  }
}

interface ProjectsState {
  projects: ProjectSummary[];
  activeId: string;
  loaded: boolean;
  load(): Promise<void>;
  setActive(id: string): void;
}

export const useProjectsStore = create<ProjectsState>()((set, get) => ({
  projects: [],
  activeId: "",
  loaded: false,
  load: async () => {
    const projects = await api.listProjects();
    const stored = readStored();
    let activeId = stored ?? "";
    if (!projects.some((p) => p.id === stored)) {
      // The stored project is gone (or none was stored): fall back to the
      // first one, and remember that choice.
      activeId = projects[0]?.id ?? "";
      writeStored(activeId);
    }
    set({ projects, activeId, loaded: true });
  },
  setActive: (id) => {
    if (!get().projects.some((p) => p.id === id)) return;
    writeStored(id);
    set({ activeId: id });
  },
}));
