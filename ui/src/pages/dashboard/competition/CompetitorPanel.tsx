import { Swords } from "lucide-react";
import { api } from "../../../api";
import { Card } from "../../../components/Card";
import { PanelState } from "../../../components/PanelState";
import { useCommand } from "../../../components/useCommand";
import { platformName } from "../../../lib/tables";
import { formatPercent } from "../../../lib/format";

const pct = formatPercent;

/** The brand against its competitors: share of voice, wins and hijacked questions. */
export function CompetitorPanel({ projectId }: { projectId: string }) {
  const loaded = useCommand(
    () => api.getCompetitorStats(projectId),
    [projectId],
  );
  const answer = loaded.data;
  // The short forms ({configured:false}, {configured:true, samples:0}) carry
  // no figures: only the long form has the members read below.
  const s = answer && "competitors" in answer ? answer : null;
  const hijacked = s?.hijackedQuestions.slice(0, 6) ?? [];
  const names = s
    ? [
        { name: "我方", rate: s.brandMentionRate, brand: true },
        ...s.competitors.map((c) => ({
          name: c.name,
          rate: c.mentionRate,
          brand: false,
        })),
      ]
    : [];
  return (
    <Card
      title={
        <span className="flex items-center gap-2">
          <Swords size={16} aria-hidden />
          竞品对标
        </span>
      }
    >
      <PanelState
        loading={loaded.loading}
        error={loaded.error}
        empty={s === null}
        emptyText={
          answer?.configured === false
            ? "还没有配置竞品"
            : "竞品对标将随下一轮探测生成数据"
        }
      >
        {s && (
          <div className="space-y-3 text-sm" data-testid="competitor-stats">
            <div className="flex flex-wrap gap-6">
              <div>
                <p className="text-xs text-slate-500">声量份额 SOV</p>
                <p className="text-xl font-semibold">{pct(s.sov)}</p>
              </div>
              <div>
                <p className="text-xs text-slate-500">同题胜率</p>
                <p className="text-xl font-semibold">{pct(s.winRate)}</p>
                <p className="text-xs text-slate-500">
                  胜 {s.wins} / 负 {s.losses} / 被截流 {s.hijacks}
                </p>
              </div>
              <div>
                <p className="text-xs text-slate-500">样本</p>
                <p className="text-xl font-semibold">{s.samples}</p>
                <p className="text-xs text-slate-500">
                  品牌提及率 {pct(s.brandMentionRate)}
                </p>
              </div>
            </div>
            <ul className="space-y-1">
              {names.map((n) => (
                <li key={n.name} className="flex items-center gap-2 text-xs">
                  <span className="w-24 truncate">{n.name}</span>
                  <span className="h-2 flex-1 rounded bg-slate-100 dark:bg-slate-800">
                    <span
                      className={`block h-2 rounded ${n.brand ? "bg-primary" : "bg-slate-400"}`}
                      style={{ width: `${Math.min(100, n.rate * 100)}%` }}
                    />
                  </span>
                  <span className="w-10 text-right">{pct(n.rate)}</span>
                </li>
              ))}
            </ul>
            {hijacked.length > 0 && (
              <div>
                <h3 className="text-xs font-medium text-slate-500">
                  被截流的问题
                </h3>
                <ul className="mt-1 space-y-1 text-xs">
                  {hijacked.map((h) => (
                    <li
                      key={h.questionId}
                      className="line-clamp-3 wrap-anywhere"
                      title={h.question}
                    >
                      {h.question}（{h.hijacks} 次）
                      <span className="ml-2 text-slate-400">
                        {Object.entries(h.platforms)
                          .map(([p, n]) => `${platformName(p)} ${n}`)
                          .join(" · ")}
                      </span>
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </div>
        )}
      </PanelState>
    </Card>
  );
}
