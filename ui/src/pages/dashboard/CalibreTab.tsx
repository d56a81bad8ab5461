import { ClipboardCheck } from "lucide-react";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import type { Metrics } from "../../lib/dashboard";
import { useNavRequestStore } from "../../stores/navRequest";
import { SourceMapPanel } from "./SourceMapPanel";
import { formatPercent } from "../../lib/format";

const TIERS: Readonly<Record<string, string>> = {
  T1: "T1 主力监测",
  T2: "T2 监测",
  Parser: "解析模型 · 不监测",
};

export function CalibreTab({
  projectId,
  metrics,
}: {
  projectId: string;
  metrics: Metrics;
}) {
  const requestSourceTab = useNavRequestStore((s) => s.requestSourceTab);
  const stabilityOf = (id: string) =>
    metrics.stability.find((s) => s.provider === id);
  // Calibration runs arrive newest first.
  const userCalibration = (id: string) =>
    metrics.calibrations.find((c) => c.provider === id);
  return (
    <div className="space-y-4">
      <div className="grid gap-3 md:grid-cols-2 xl:grid-cols-3">
        {metrics.calibre.map((card) => {
          const parser = card.tier === "Parser";
          const mine = userCalibration(card.id);
          const stability = stabilityOf(card.id);
          const agreement = parser
            ? "不适用"
            : mine && mine.agreementPct !== null
              ? `${mine.agreementPct}%（你的抽检）`
              : card.calibrated && card.mentionAgreementPct !== null
                ? `${card.mentionAgreementPct}%（官方实测）`
                : "未校准";
          const sp = stability?.pct ?? 0;
          return (
            <Card key={card.id} data-testid={`calibre-${card.id}`}>
              <div className="flex items-center justify-between">
                <h2 className="font-semibold">{card.name}</h2>
                <span className="rounded bg-slate-100 px-1.5 py-0.5 text-xs dark:bg-slate-800">
                  {TIERS[card.tier] ?? "V1 待实测"}
                </span>
              </div>
              <p className="mt-2 text-sm">口径一致性：{agreement}</p>
              {!parser && stability && stability.questions > 0 && (
                <p className="text-sm">
                  采样稳定性：
                  <span
                    className={
                      sp >= 0.9
                        ? "text-emerald-600"
                        : sp >= 0.7
                          ? "text-amber-600"
                          : "text-rose-600"
                    }
                  >
                    {formatPercent(sp)}
                  </span>
                  <span className="text-xs text-slate-500">
                    （{stability.agreed}/{stability.questions}{" "}
                    题多次采样结论一致）
                  </span>
                </p>
              )}
              <p className="mt-2 text-xs text-slate-500">{card.calibreNote}</p>
            </Card>
          );
        })}
      </div>
      <Card>
        <div className="flex flex-wrap items-center justify-between gap-2 text-sm">
          <p className="text-slate-600 dark:text-slate-300">
            API 回答与 C 端 App 回答可能存在口径差异。把同一问题在手机 App
            里的回答粘贴回来，即可校准解析结论的一致性。
          </p>
          <Button onClick={() => requestSourceTab("calibration", true)}>
            <ClipboardCheck size={14} aria-hidden />去 C 端抽检
          </Button>
        </div>
      </Card>
      <SourceMapPanel projectId={projectId} />
    </div>
  );
}
