import { EmptyState } from "../components/EmptyState";
import { PageHeader } from "../components/PageHeader";

export function AutomationPage() {
  return (
    <>
      <PageHeader
        page="automation"
        title="自动化"
        line="定时执行探测/体检/内容检查/报告并记录历史。定时仅在应用运行期间触发；花费超预算自动跳过。"
      />
      <EmptyState text="还没有执行记录" />
    </>
  );
}
