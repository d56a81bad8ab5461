import { useId } from "react";
import { useProjectsStore } from "../stores/projects";

export function ProjectPicker() {
  const projects = useProjectsStore((s) => s.projects);
  const activeId = useProjectsStore((s) => s.activeId);
  const loaded = useProjectsStore((s) => s.loaded);
  const setActive = useProjectsStore((s) => s.setActive);
  const id = useId();
  const none = !loaded || projects.length === 0;
  const activeName = projects.find((p) => p.id === activeId)?.name;

  return (
    <div className="px-4 pb-3">
      <label
        htmlFor={id}
        className="mb-1 block text-xs text-slate-400 dark:text-slate-500"
      >
        当前项目
      </label>
      <select
        id={id}
        value={none ? "" : activeId}
        disabled={none}
        title={none ? undefined : activeName}
        onChange={(e) => setActive(e.target.value)}
        className="w-full min-w-0 truncate rounded-lg border border-slate-200 bg-white px-2 py-1.5 text-sm dark:border-slate-700 dark:bg-slate-900"
      >
        {!loaded && <option value="">加载中…</option>}
        {projects.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
    </div>
  );
}
