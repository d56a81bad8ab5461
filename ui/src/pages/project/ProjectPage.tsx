import { Plus } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { api, type Project, type Question } from "../../api";
import { Button } from "../../components/Button";
import { Chip } from "../../components/Chip";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { FlashLine } from "../../components/FlashLine";
import { PageHeader } from "../../components/PageHeader";
import { useFlash } from "../../components/useFlash";
import { runAction } from "../../lib/action";
import { failureMessage, success, type Message } from "../../lib/messages";
import { useProjectsStore } from "../../stores/projects";
import { useToastStore } from "../../stores/toast";
import { KnowledgeBase } from "./KnowledgeBase";
import { ProfileCard } from "./ProfileCard";
import { ProjectDialog } from "./ProjectDialog";
import { QuestionPool } from "./QuestionPool";

type PageDialog = "create" | "edit" | "delete" | null;

/** Reads the project list again; a failure is told through `report`. */
const reloadProjects = (report: (msg: Message) => void) =>
  runAction(() => useProjectsStore.getState().load(), { report });

export function ProjectPage() {
  const activeId = useProjectsStore((s) => s.activeId);
  const projects = useProjectsStore((s) => s.projects);
  const setActive = useProjectsStore((s) => s.setActive);
  const [project, setProject] = useState<Project | null>(null);
  const [questions, setQuestions] = useState<Question[]>([]);
  const [groups, setGroups] = useState<string[]>([]);
  const [dialog, setDialog] = useState<PageDialog>(null);
  // Grows after each save so that parts that read on their own (the
  // verification badge) read again.
  const [version, setVersion] = useState(0);
  const flash = useFlash();
  const showFlash = flash.show;

  const reload = useCallback(
    (): Promise<void> =>
      activeId
        ? Promise.all([
            api.project(activeId),
            api.listQuestions(activeId),
            api.listQuestionGroups(activeId),
          ]).then(
            ([p, qs, gs]) => {
              setProject(p);
              setQuestions(qs);
              setGroups(gs);
            },
            (err) => showFlash(failureMessage(err)),
          )
        : Promise.resolve(),
    [activeId, showFlash],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  const saved = async ({ id, created }: { id: string; created: boolean }) => {
    // The dialog closes only once the list holds the new project and it is
    // the current one: a project chosen after the dialog is gone must not
    // be replaced by a switch that was still on its way.
    const listed = await reloadProjects(flash.show);
    setDialog(null);
    if (created) {
      // The new project can only be chosen once it is listed; when the list
      // cannot be read, the page says why instead.
      if (!listed.ok) return;
      // The page is mounted anew for the new active project.
      useToastStore.getState().show(success("项目已创建，可继续生成问题"));
      setActive(id);
      return;
    }
    // A list that could not be read keeps its message on the line.
    if (listed.ok)
      flash.show(
        success("品牌配置已保存。如品牌信息有调整，建议重新生成问题池。"),
      );
    setVersion((v) => v + 1);
    await reload();
  };

  const name = project ? project.brandName.trim() || project.name : "";

  return (
    <>
      <PageHeader
        page="project"
        title="监测项目"
        line="一个项目 = 一个品牌/产品线，各自独立的问题池、探测数据与报告。"
        actions={
          <Button variant="primary" onClick={() => setDialog("create")}>
            <Plus size={14} aria-hidden />
            新建项目
          </Button>
        }
      />
      {projects.length > 0 && (
        <div
          role="group"
          className="mb-4 flex flex-wrap gap-1.5"
          aria-label="项目"
        >
          {projects.map((p) => (
            <Chip
              key={p.id}
              active={p.id === activeId}
              className="max-w-80"
              title={p.name}
              onClick={() => setActive(p.id)}
            >
              <span className="truncate">{p.name}</span>
            </Chip>
          ))}
        </div>
      )}
      <FlashLine flash={flash} />
      {project && (
        <>
          <ProfileCard
            key={version}
            project={project}
            canDelete={projects.length > 1}
            onEdit={() => setDialog("edit")}
            onDelete={() => setDialog("delete")}
          />
          <QuestionPool
            project={project}
            questions={questions}
            groups={groups}
            reload={reload}
            flash={flash}
          />
          <KnowledgeBase projectId={project.id} />
        </>
      )}

      {(dialog === "create" || (dialog === "edit" && project)) && (
        <ProjectDialog
          project={dialog === "edit" ? project : null}
          onClose={() => setDialog(null)}
          onSaved={(s) => void saved(s)}
        />
      )}
      {dialog === "delete" && project && (
        <ConfirmDialog
          title="⚠ 删除项目"
          message={`确定删除项目「${name}」？其问题池与全部探测数据将一并删除，此操作不可恢复。`}
          confirmLabel="确认删除"
          danger
          onCancel={() => setDialog(null)}
          onConfirm={async () => {
            await api.deleteProject(project.id);
            setDialog(null);
            const toast = useToastStore.getState().show;
            toast(success("项目已删除"));
            await reloadProjects(toast);
          }}
        />
      )}
    </>
  );
}
