import { useState } from "react";
import { EmptyState } from "../../components/EmptyState";
import { PageHeader } from "../../components/PageHeader";
import { Tabs } from "../../components/Tabs";
import { useProjectsStore } from "../../stores/projects";
import { AssetsTab } from "./AssetsTab";
import { AuditTab } from "./AuditTab";
import { ContentTab } from "./ContentTab";

const TABS = [
  { id: "audit", label: "官网体检" },
  { id: "assets", label: "GEO 物料" },
  { id: "optimize", label: "内容优化" },
] as const;

type AuditPageTab = (typeof TABS)[number]["id"];

export function AuditPage() {
  const [tab, setTab] = useState<AuditPageTab>("audit");
  const projectId = useProjectsStore((s) => s.activeId);
  return (
    <>
      <PageHeader
        page="audit"
        title="GEO 优化"
        line="体检官网对 AI 的友好度；生成 llms.txt / FAQ 等物料；内容发布前优化。"
      />
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="优化功能">
        {tab === "audit" &&
          (projectId ? (
            <AuditTab projectId={projectId} />
          ) : (
            <EmptyState text="请先选择项目" />
          ))}
        {tab === "assets" &&
          (projectId ? (
            <AssetsTab projectId={projectId} />
          ) : (
            <EmptyState text="请先选择项目" />
          ))}
        {tab === "optimize" && <ContentTab />}
      </Tabs>
    </>
  );
}
