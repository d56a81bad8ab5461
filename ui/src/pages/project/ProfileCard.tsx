import { Pencil, Trash2 } from "lucide-react";
import type { Project } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { VerificationBadge } from "./VerificationBadge";

const MUTED = "text-slate-400 dark:text-slate-500";

export function ProfileCard({
  project,
  canDelete,
  onEdit,
  onDelete,
}: {
  project: Project;
  canDelete: boolean;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <Card className="mb-5" data-testid="profile-card">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <p
            className="truncate text-lg font-semibold"
            title={project.brandName.trim() || undefined}
          >
            {project.brandName.trim() || (
              <span className={MUTED}>未设置品牌名</span>
            )}
          </p>
          {project.aliases.length > 0 && (
            <p className="mt-0.5 text-sm text-slate-500 dark:text-slate-400">
              别名：{project.aliases.join("、")}
            </p>
          )}
        </div>
        <div className="flex gap-2">
          <Button onClick={onEdit}>
            <Pencil size={14} aria-hidden />
            编辑
          </Button>
          {canDelete && (
            <Button variant="ghost" onClick={onDelete}>
              <Trash2 size={14} aria-hidden />
              删除
            </Button>
          )}
        </div>
      </div>
      <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1.5 text-sm">
        <dt className={MUTED}>竞品：</dt>
        <dd>
          {project.competitors.length > 0 ? (
            project.competitors.join("、")
          ) : (
            <span className={MUTED}>未设置</span>
          )}
        </dd>
        <dt className={MUTED}>官网：</dt>
        <dd className="flex flex-wrap items-center gap-2">
          {project.website ? (
            <>
              <span className="break-all">{project.website}</span>
              <VerificationBadge website={project.website} onEdit={onEdit} />
            </>
          ) : (
            <span className={MUTED}>未设置</span>
          )}
        </dd>
        <dt className={MUTED}>业务描述：</dt>
        <dd className="whitespace-pre-line">
          {project.description.trim() || (
            <span className={MUTED}>
              未设置（填写后可让 AI 生成更精准的问题）
            </span>
          )}
        </dd>
      </dl>
    </Card>
  );
}
