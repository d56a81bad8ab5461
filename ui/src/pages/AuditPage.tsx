import { useState } from "react";
import { EmptyState } from "../components/EmptyState";
import { PageHeader } from "../components/PageHeader";
import { Tabs } from "../components/Tabs";
import { useProjectsStore } from "../stores/projects";

const TABS = [
  { id: "audit", label: "官网体检" },
  { id: "assets", label: "GEO 物料" },
  { id: "optimize", label: "内容优化" },
] as const;

type AuditTab = (typeof TABS)[number]["id"];

const EMPTY: Record<AuditTab, string> = {
  audit: "本项目官网还没有体检记录。",
  assets: "点「生成物料草稿」生成 llms.txt 与 FAQPage JSON-LD 草稿",
  optimize: "粘贴文章草稿（≥100 字）——软文、FAQ 页、产品介绍都可以…",
};

export function AuditPage() {
  const [tab, setTab] = useState<AuditTab>("audit");
  const hasProject = useProjectsStore((s) => s.activeId !== "");
  return (
    <>
      <PageHeader
        page="audit"
        title="GEO 优化"
        line="体检官网对 AI 的友好度；生成 llms.txt / FAQ 等物料；内容发布前优化。"
      />
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="优化功能" />
      <EmptyState
        text={tab === "assets" && !hasProject ? "请先选择项目" : EMPTY[tab]}
      />
    </>
  );
}
