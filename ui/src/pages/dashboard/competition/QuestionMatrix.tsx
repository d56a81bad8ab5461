import {
  api,
  type MatrixCell,
  type QuestionMatrix as Matrix,
} from "../../../api";
import { Card } from "../../../components/Card";
import { PanelState } from "../../../components/PanelState";
import { useCommand } from "../../../components/useCommand";
import { useScrollRegion } from "../../../components/useScrollRegion";
import { VirtualList } from "../../../components/VirtualList";
import { matrixBand } from "../../../lib/dashboard";
import { platformName } from "../../../lib/tables";
import { formatPercent, formatRank } from "../../../lib/format";

const BAND_CLASS: Record<string, string> = {
  失守: "bg-rose-100 text-rose-700 dark:bg-rose-900/40 dark:text-rose-200",
  偏弱: "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200",
  中等: "bg-sky-100 text-sky-700 dark:bg-sky-900/40 dark:text-sky-200",
  强势: "bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-200",
};

type MatrixRow = Matrix["rows"][number];

const keyOfRow = (r: MatrixRow) => r.questionId;

function bandCell(rate: number, title: string, key: string) {
  return (
    <td key={key} className="px-1 py-0.5 text-center">
      <span
        title={title}
        className={`block truncate rounded px-1 py-0.5 ${BAND_CLASS[matrixBand(rate)]}`}
      >
        {formatPercent(rate)} {matrixBand(rate)}
      </span>
    </td>
  );
}

/** One question's row: its mention rate on each platform and over all. */
function MatrixLine({
  row: r,
  providers,
}: {
  row: MatrixRow;
  providers: readonly string[];
}) {
  return (
    <tr className="border-t border-slate-100 dark:border-slate-800">
      {/* Cut inside the padding, so that a long question keeps its gap to
          the next column. */}
      <td className="py-1 pr-2" title={r.question}>
        <span className="block truncate">{r.question || "(问题已删除)"}</span>
      </td>
      {providers.map((p) => {
        // A platform that never answered the question has no cell.
        const c: MatrixCell | undefined = r.cells[p];
        if (!c)
          return (
            <td key={p} className="text-center text-slate-400">
              —
            </td>
          );
        const rank =
          c.avgRank === null ? "" : `，平均名次 ${formatRank(c.avgRank)}`;
        return bandCell(c.rate, `${c.mentioned}/${c.samples} 次提及${rank}`, p);
      })}
      {bandCell(
        r.total.rate,
        `${r.total.mentioned}/${r.total.samples} 次提及`,
        "total",
      )}
    </tr>
  );
}

/** Mention rates by question and platform. */
export function QuestionMatrix({ projectId }: { projectId: string }) {
  const loaded = useCommand(
    () => api.getQuestionMatrix(projectId),
    [projectId],
  );
  const providers = loaded.data?.providers ?? [];
  const rows = loaded.data?.rows ?? [];
  // Six platforms' columns are wider than a small window.
  const scroller = useScrollRegion<HTMLDivElement>("问题 × 平台矩阵");
  return (
    <Card title="问题 × 平台矩阵">
      <PanelState
        loading={loaded.loading}
        error={loaded.error}
        empty={rows.length === 0}
        emptyText="探测完成后这里按问题与平台展示提及情况"
      >
        <div
          {...scroller}
          // Scrolled sideways only: the rows drawn follow the page's scroll.
          className="overflow-x-auto overflow-y-hidden focus-visible:-outline-offset-2"
        >
          <table
            // Columns as wide as the head says: drawn rows change as the
            // page scrolls, and must not move the columns.
            className="w-full min-w-[44rem] table-fixed text-xs"
            data-testid="question-matrix"
          >
            <thead>
              <tr className="text-left text-slate-500">
                <th className="py-1 pr-2 font-normal">问题</th>
                {providers.map((p) => (
                  <th
                    key={p}
                    className="w-20 px-1 py-1 text-center font-normal"
                  >
                    {platformName(p)}
                  </th>
                ))}
                <th className="w-20 px-1 py-1 text-center font-normal">整体</th>
              </tr>
            </thead>
            {/* A year's pool is hundreds of rows of eight cells: only
                those near the view are drawn, so that showing the tab
                again (or leaving it) does not lay them all out anew. */}
            <VirtualList
              table={{ columns: providers.length + 2 }}
              items={rows}
              keyOf={keyOfRow}
              estimate={26}
              render={(r) => (
                <MatrixLine key={r.questionId} row={r} providers={providers} />
              )}
            />
          </table>
        </div>
      </PanelState>
    </Card>
  );
}
