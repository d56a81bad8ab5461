import { EmptyState } from "../components/EmptyState";
import { PageHeader } from "../components/PageHeader";

export function DashboardPage() {
  return (
    <>
      <PageHeader
        page="dashboard"
        title="可见性看板"
        line="核心指标 = 提及率 / 首提率 / Top3 占位 / 名次 / 情绪（引用信源为 API 口径参考）"
      />
      <EmptyState text="还没有探测数据——配置品牌与平台后点右上角「立即探测」，以上指标和图表会自动生成" />
    </>
  );
}
