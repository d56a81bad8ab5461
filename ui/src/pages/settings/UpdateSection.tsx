import { useEffect, useState } from "react";
import { api, type UpdateCheckResult, type UpdateConfig } from "../../api";
import { app } from "../../bridge";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { FlashLine } from "../../components/FlashLine";
import { CHECKBOX_CLASS } from "../../components/form";
import { useFlash } from "../../components/useFlash";
import { formatMegabytes } from "../../lib/format";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import { failureMessage, success } from "../../lib/messages";

type Download =
  | { kind: "none" }
  | { kind: "downloading"; percent: number }
  | { kind: "ready"; path: string }
  | { kind: "installing" };

export function UpdateSection() {
  const [version, setVersion] = useState("");
  const [config, setConfig] = useState<UpdateConfig | null>(null);
  const [found, setFound] = useState<UpdateCheckResult | null>(null);
  const [download, setDownload] = useState<Download>({ kind: "none" });
  const flash = useFlash();
  const showFlash = flash.show;
  const checker = useAction(showFlash);
  const checking = checker.pending;

  useEffect(() => {
    let alive = true;
    app.version().then(
      (v) => alive && setVersion(v),
      (err) => alive && showFlash(failureMessage(err)),
    );
    api.getUpdateConfig().then(
      (c) => alive && setConfig(c),
      (err) => alive && showFlash(failureMessage(err)),
    );
    // Only this section's own download moves its figure: the events of a
    // download started from the pop-up must not turn "下载更新" into a
    // progress line that never ends.
    const stop = api.onUpdateProgress((p) =>
      setDownload((d) => {
        if (d.kind !== "downloading") return d;
        if (p.status === "downloading")
          return { kind: "downloading", percent: Math.trunc(p.percentage) };
        if (p.status === "verifying" || p.status === "completed")
          return { kind: "downloading", percent: 100 };
        return d;
      }),
    );
    return () => {
      alive = false;
      stop();
    };
  }, [showFlash]);

  // The shown configuration (last check, skipped version) would go stale
  // without a word: a failed read is told.
  const rereadConfig = () =>
    runAction(async () => setConfig(await api.getUpdateConfig()), {
      report: flash.show,
    });

  const check = async () => {
    await checker.run(async () => {
      const result = await api.checkForUpdate();
      if (result.has_update) {
        setFound(result);
        setDownload({ kind: "none" });
      } else {
        setFound(null);
        flash.show(success("已是最新版本"));
      }
    });
    void rereadConfig();
  };

  const downloadUpdate = async (u: UpdateCheckResult) => {
    setDownload({ kind: "downloading", percent: 0 });
    const done = await runAction(
      () => api.downloadUpdate(u.download_url, u.checksum),
      { report: flash.show },
    );
    setDownload(
      done.ok ? { kind: "ready", path: done.value } : { kind: "none" },
    );
  };

  const install = async (path: string) => {
    setDownload({ kind: "installing" });
    const done = await runAction(() => api.installUpdate(path), {
      report: flash.show,
    });
    if (!done.ok) setDownload({ kind: "ready", path });
  };

  const skip = (u: UpdateCheckResult) =>
    runAction(
      async () => {
        await api.skipVersion(u.latest_version);
        setFound(null);
        void rereadConfig();
      },
      { report: flash.show },
    );

  // Other writers (the update check, "skip this version") change the stored
  // configuration while the page is open: read it afresh, so that only the
  // flag changes and a skipped version or the last check time stays.
  const setAutoCheck = (on: boolean) =>
    runAction(
      async () => {
        const fresh = await api.getUpdateConfig();
        const next = { ...fresh, auto_check_on_startup: on };
        await api.setUpdateConfig(next);
        setConfig(next);
      },
      { report: flash.show },
    );

  const lastCheck = config?.last_check_time
    ? new Date(config.last_check_time * 1000).toLocaleString("zh-CN")
    : "—";
  const busy =
    download.kind === "downloading" || download.kind === "installing";

  return (
    <Card title="软件更新">
      <div className="flex flex-wrap items-center gap-3 text-sm">
        <span>当前 v{version}</span>
        <Button disabled={checking || busy} onClick={() => void check()}>
          {checking ? "检查中…" : "检查更新"}
        </Button>
      </div>
      {found && (
        <div className="mt-3 rounded-lg bg-slate-50 p-3 text-sm ring-1 ring-slate-200 dark:bg-slate-800/60 dark:ring-slate-700">
          <p className="font-medium">发现新版本 v{found.latest_version}</p>
          <p className="text-xs text-slate-500">
            {[
              found.file_size > 0 ? formatMegabytes(found.file_size) : "",
              found.mandatory ? "重要更新" : "",
            ]
              .filter(Boolean)
              .join(" · ")}
          </p>
          <div className="mt-2 flex flex-wrap items-center gap-2">
            {download.kind === "none" && (
              <Button
                variant="primary"
                onClick={() => void downloadUpdate(found)}
              >
                下载更新
              </Button>
            )}
            {download.kind === "downloading" && (
              <div className="w-48">
                <p className="text-xs text-slate-500">
                  下载中 {download.percent}%
                </p>
                <div
                  role="progressbar"
                  aria-label="下载进度"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={download.percent}
                  className="mt-1 h-1.5 overflow-hidden rounded bg-slate-200 dark:bg-slate-700"
                >
                  <div
                    className="h-full bg-primary transition-all"
                    style={{ width: `${Math.min(download.percent, 100)}%` }}
                  />
                </div>
              </div>
            )}
            {download.kind === "ready" && (
              <Button
                variant="primary"
                onClick={() => void install(download.path)}
              >
                安装并重启
              </Button>
            )}
            {download.kind === "installing" && (
              <span className="text-xs text-slate-500">正在安装…</span>
            )}
            {!busy && (
              <Button variant="ghost" onClick={() => void skip(found)}>
                跳过此版本
              </Button>
            )}
          </div>
        </div>
      )}
      <label className="mt-3 flex items-center gap-2 text-sm">
        <input
          type="checkbox"
          className={CHECKBOX_CLASS}
          checked={config?.auto_check_on_startup ?? false}
          disabled={!config}
          onChange={(e) => void setAutoCheck(e.target.checked)}
        />
        启动时自动检查
      </label>
      <p className="mt-1 text-xs text-slate-400">上次检查：{lastCheck}</p>
      <FlashLine flash={flash} className="mt-3" />
    </Card>
  );
}
