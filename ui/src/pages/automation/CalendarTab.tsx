import { api, type ProjectSummary } from "../../api";
import { Card } from "../../components/Card";
import { PanelState } from "../../components/PanelState";
import { useCommand } from "../../components/useCommand";
import {
  WEEKDAY_HEADERS,
  calendarMonth,
  hourMinute,
  kindLabel,
  projectLabel,
  type CalendarDay,
} from "../../lib/automation";

const CALENDAR_DAYS = 31;

/**
 * The coming fire times of every enabled task on this month's grid. Loads
 * when shown and whenever the tasks change (`tasksKey`).
 */
export function CalendarTab({
  projects,
  tasksKey,
}: {
  projects: readonly ProjectSummary[];
  tasksKey: string;
}) {
  const calendar = useCommand(async () => {
    const items = (await api.getAutomationCalendar(CALENDAR_DAYS)).items;
    const now = new Date();
    return { items, now };
  }, [tasksKey]);

  const data = calendar.data;
  const month = data
    ? calendarMonth(data.now.getFullYear(), data.now.getMonth(), data.items)
    : null;
  const today = data ? data.now.getDate() : 0;
  const nameOf = (id: string) => {
    const p = projects.find((x) => x.id === id);
    return p ? projectLabel(p) : id.slice(0, 8);
  };

  return (
    <Card>
      <PanelState
        loading={calendar.loading}
        error={calendar.error}
        empty={month === null}
        emptyText=""
      >
        {month && (
          <>
            <div className="mb-3 flex items-baseline justify-between">
              <h2 className="text-base font-semibold">
                {month.year} 年 {month.month + 1} 月
              </h2>
              <p className="text-sm text-slate-500" data-testid="month-total">
                本月共 {month.total} 次定时触发
              </p>
            </div>
            <table className="w-full table-fixed border-collapse text-sm">
              <thead>
                <tr>
                  {WEEKDAY_HEADERS.map((w) => (
                    <th
                      key={w}
                      scope="col"
                      className="pb-1 text-xs font-normal text-slate-400"
                    >
                      {w}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {month.weeks.map((week, i) => (
                  <tr key={i}>
                    {week.map((d, j) => (
                      <td
                        key={j}
                        className="h-16 border border-slate-100 p-1 align-top dark:border-slate-800"
                      >
                        {d && (
                          <DayCell
                            day={d}
                            today={d.day === today}
                            nameOf={nameOf}
                          />
                        )}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
            <p className="mt-2 text-xs text-slate-400">
              只显示已启用任务；定时按本机时间触发，应用需保持运行。
            </p>
          </>
        )}
      </PanelState>
    </Card>
  );
}

function DayCell({
  day,
  today,
  nameOf,
}: {
  day: CalendarDay;
  today: boolean;
  nameOf: (projectId: string) => string;
}) {
  const n = day.fires.length;
  const detail = day.fires
    .map(
      (f) =>
        `${hourMinute(f.at)} ${nameOf(f.projectId)} · ${kindLabel(f.kind)}`,
    )
    .join("\n");
  return (
    <div
      data-day={day.day}
      title={detail || undefined}
      className="flex h-full flex-col"
    >
      <span
        className={`text-xs ${today ? "inline-flex h-5 w-5 items-center justify-center rounded-full bg-primary text-on-primary" : "text-slate-500"}`}
      >
        {day.day}
      </span>
      {n > 0 && (
        <span className="mt-auto self-start rounded bg-primary/10 px-1.5 text-xs font-medium text-primary">
          {n} 次
        </span>
      )}
    </div>
  );
}
