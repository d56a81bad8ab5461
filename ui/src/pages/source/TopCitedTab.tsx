import { Sparkles } from "lucide-react";
import { useState } from "react";
import { api } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { useCommand } from "../../components/useCommand";
import { SourceAnalysisDialog } from "../dashboard/AnalysisDialogs";

const pathOf = (url: string) => {
  try {
    const u = new URL(url);
    return `${u.pathname}${u.search}`;
  } catch {
    return url;
  }
};

export function TopCitedTab({ projectId }: { projectId: string }) {
  const loaded = useCommand(() => api.topCitedUrls(projectId, 20), [projectId]);
  const [analysis, setAnalysis] = useState(false);
  const data = loaded.data;
  const items = data?.items ?? [];
  return (
    <Card
      title="引用文章排行榜"
      actions={
        items.length > 0 && (
          <Button onClick={() => setAnalysis(true)}>
            <Sparkles size={14} aria-hidden />
            AI 分析
          </Button>
        )
      }
    >
      {loaded.error ? (
        <p className="text-sm text-rose-600">加载失败</p>
      ) : loaded.loading && loaded.data === null ? (
        <p className="text-sm text-slate-400">加载中…</p>
      ) : items.length === 0 ? (
        <p className="py-6 text-center text-sm text-slate-400">
          还没有引用数据——AI 回答里带引用链接后，这里会排出被引最多的文章与页面
        </p>
      ) : (
        <>
          <p className="mb-2 text-xs text-slate-500">
            共 {data?.uniqueUrls ?? items.length} 个不同链接 · 被引{" "}
            {data?.totalRefs ?? 0} 次——被引越多 = 该内容对 AI 的影响力越大
          </p>
          <ol className="space-y-1 text-sm" data-testid="top-cited">
            {items.map((it, i) => (
              <li key={it.url} className="flex items-center gap-3">
                <span className="w-6 text-right text-slate-400">{i + 1}</span>
                <span className="min-w-0 flex-1 truncate">
                  <span className="font-medium">{it.host}</span>
                  <span className="text-slate-500">{pathOf(it.url)}</span>
                </span>
                <span className="text-xs">{it.count} 次</span>
              </li>
            ))}
          </ol>
        </>
      )}
      {analysis && (
        <SourceAnalysisDialog
          projectId={projectId}
          kind="topcited"
          title="引用排行 · AI 分析"
          onClose={() => setAnalysis(false)}
        />
      )}
    </Card>
  );
}
