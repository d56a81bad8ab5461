import { useEffect, useState } from "react";
import { EmptyState } from "../components/EmptyState";
import { PageHeader } from "../components/PageHeader";
import { Tabs } from "../components/Tabs";
import { useNavRequestStore, type SourceTab } from "../stores/navRequest";
import { useProjectsStore } from "../stores/projects";

const TABS: readonly { id: SourceTab; label: string }[] = [
  { id: "registry", label: "信源明细" },
  { id: "topcited", label: "引用排行" },
  { id: "registration", label: "登记与代查" },
  { id: "calibration", label: "C 端抽检" },
];

const EMPTY: Record<SourceTab, string> = {
  registry: "还没有引用数据——探测完成后这里会自动汇总 AI 引用过的全部链接",
  topcited:
    "还没有引用数据——AI 回答里带引用链接后，这里会排出被引最多的文章与页面",
  registration:
    "还没有代查过——结果标注「AI 代查口径，仅供参考」，命中的平台可作为内容布局的候选阵地。",
  calibration: "还没有抽检记录——5 分钟的抽检，让口径一致性变成你自己的数据。",
};

export function SourcePage() {
  // Another page may have sent the user here for a particular tab: the
  // request decides the first tab and is then taken, so it acts only once.
  const [request] = useState(() =>
    useNavRequestStore.getState().peekSourceRequest(),
  );
  const [tab, setTab] = useState<SourceTab>(request?.tab ?? "registry");
  const hasProject = useProjectsStore((s) => s.activeId !== "");

  useEffect(() => {
    useNavRequestStore.getState().takeSourceRequest();
  }, []);

  return (
    <>
      <PageHeader
        page="source"
        title="信源与校准"
        line="AI 引用了哪些内容、被引最多的是哪些文章、口径准不准、你的内容被引用了吗。"
      />
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="信源功能" />
      <EmptyState text={hasProject ? EMPTY[tab] : "请先选择项目"} />
    </>
  );
}
