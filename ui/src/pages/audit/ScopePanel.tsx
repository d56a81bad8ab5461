import { useState } from "react";
import { api, type SiteScope } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { MessageLine } from "../../components/MessageLine";
import { useCommand } from "../../components/useCommand";
import { splitPaths } from "../../lib/audit";
import { runAction } from "../../lib/action";
import { failure, success, type Message } from "../../lib/messages";

type Scope = SiteScope;

function ScopeForm({ url, scope }: { url: string; scope: Scope }) {
  const [allow, setAllow] = useState((scope.allowPaths ?? []).join("，"));
  const [deny, setDeny] = useState((scope.denyPaths ?? []).join("，"));
  const cap = scope.maxPagesCap ?? 30;
  const [pages, setPages] = useState(scope.maxPages ?? 6);
  const [msg, setMsg] = useState<Message | null>(null);
  const save = () =>
    runAction(
      async () => {
        await api.setSiteScope(url, splitPaths(allow), splitPaths(deny), pages);
        setMsg(success("抓取范围已保存，下次体检生效"));
      },
      { report: setMsg },
    );
  const input =
    "w-full rounded border border-slate-200 bg-transparent px-2 py-1 text-sm dark:border-slate-700";
  return (
    <div className="space-y-2 text-sm">
      <label className="block">
        允许目录
        <input
          aria-label="允许目录"
          className={input}
          placeholder="/blog，/news"
          value={allow}
          onChange={(e) => setAllow(e.target.value)}
        />
      </label>
      <label className="block">
        禁止目录
        <input
          aria-label="禁止目录"
          className={input}
          placeholder="/admin"
          value={deny}
          onChange={(e) => setDeny(e.target.value)}
        />
      </label>
      <label className="flex items-center gap-2">
        内链页数
        <input
          aria-label="内链页数"
          type="number"
          min={1}
          max={cap}
          className="w-20 rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
          value={pages}
          onChange={(e) =>
            setPages(
              Math.max(
                1,
                Math.min(cap, Math.trunc(Number(e.target.value) || 1)),
              ),
            )
          }
        />
        <span className="text-xs text-slate-400">1–{cap}</span>
      </label>
      <div className="flex items-center gap-2">
        <Button onClick={() => void save()}>保存范围</Button>
        {msg && <MessageLine msg={msg} onDismiss={() => setMsg(null)} />}
      </div>
    </div>
  );
}

export function ScopePanel({ url, version }: { url: string; version: number }) {
  const loaded = useCommand(
    () => api.getSiteScope(url),
    [url, version],
    url.trim() !== "",
  );
  if (!url.trim()) return null;
  const scope = loaded.data;
  return (
    <Card title={scope?.verified ? `抓取范围 · ${scope.domain}` : "抓取范围"}>
      {loaded.error ? (
        <MessageLine msg={failure(loaded.error)} steady />
      ) : !scope ? (
        <p className="text-sm text-slate-400">加载中…</p>
      ) : !scope.verified ? (
        <p className="text-sm text-slate-500">
          该站点未通过所有权验证——先完成上方验证流程，即可配置抓取范围。
        </p>
      ) : (
        // A reload keeps the last answer until the new one comes, so the
        // form starts again from each answer that differs, not from each
        // reload: a form begun on the old answer would show, and save
        // again, the scope from before the last save.
        <ScopeForm key={JSON.stringify(scope)} url={url} scope={scope} />
      )}
    </Card>
  );
}
