import { EmptyState } from "../components/EmptyState";
import { PageHeader } from "../components/PageHeader";

export function ProjectPage() {
  return (
    <>
      <PageHeader
        page="project"
        title="监测项目"
        line="一个项目 = 一个品牌/产品线，各自独立的问题池、探测数据与报告。"
      />
      <EmptyState text="问题池为空——点上方「AI 生成问题」快速填充" />
    </>
  );
}
