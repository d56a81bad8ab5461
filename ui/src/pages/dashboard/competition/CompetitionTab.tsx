import type { Metrics } from "../../../lib/dashboard";
import { BrandInsights } from "./BrandInsights";
import { CompetitorPanel } from "./CompetitorPanel";
import { FactCheckPanel } from "./FactCheckPanel";
import { LatestTable } from "./LatestTable";
import { QuestionMatrix } from "./QuestionMatrix";

export function CompetitionTab({
  projectId,
  metrics,
}: {
  projectId: string;
  metrics: Metrics;
}) {
  return (
    <div className="space-y-4">
      <BrandInsights projectId={projectId} samples={metrics.score.samples} />
      <CompetitorPanel projectId={projectId} />
      <QuestionMatrix projectId={projectId} />
      <FactCheckPanel projectId={projectId} />
      <LatestTable metrics={metrics} />
    </div>
  );
}
