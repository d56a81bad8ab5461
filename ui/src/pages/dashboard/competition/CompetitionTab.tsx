import { shownRound, type Metrics } from "../../../lib/dashboard";
import { useProjectWork } from "../../../stores/probe";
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
  const working = useProjectWork(projectId);
  const shown = shownRound(metrics);
  return (
    <div className="space-y-4">
      <BrandInsights projectId={projectId} samples={metrics.score.samples} />
      <CompetitorPanel projectId={projectId} />
      <QuestionMatrix projectId={projectId} />
      <FactCheckPanel projectId={projectId} />
      <LatestTable
        metrics={shown.metrics}
        judging={shown.judging || working}
        previous={shown.previous}
      />
    </div>
  );
}
