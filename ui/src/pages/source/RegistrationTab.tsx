import { Globe, Trash2 } from "lucide-react";
import { useState } from "react";
import { api, type ContentItem, type BrandSourceDiscovery } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { MessageLine } from "../../components/MessageLine";
import { useCommand } from "../../components/useCommand";
import { runAction } from "../../lib/action";
import { failure, type Message } from "../../lib/messages";
import { platformName } from "../../lib/tables";

type Discovery = BrandSourceDiscovery;

export function RegistrationTab({ projectId }: { projectId: string }) {
  const loaded = useCommand(() => api.listContentItems(projectId), [projectId]);
  const [added, setAdded] = useState<ContentItem[]>([]);
  const [removed, setRemoved] = useState<Set<string>>(new Set());
  const [url, setUrl] = useState("");
  const [title, setTitle] = useState("");
  const [note, setNote] = useState("");
  const [msg, setMsg] = useState<Message | null>(null);
  const [asking, setAsking] = useState(false);
  const [discovery, setDiscovery] = useState<Discovery | null>(null);
  const items = [...added, ...(loaded.data ?? [])].filter(
    (it, i, all) =>
      !removed.has(it.id) && all.findIndex((x) => x.id === it.id) === i,
  );

  const register = async () => {
    if (!url.trim()) {
      setMsg(failure("请输入内容 URL"));
      return;
    }
    await runAction(
      async () => {
        const item = await api.addContentItem(
          projectId,
          url.trim(),
          title.trim(),
          note,
        );
        setAdded((a) => [item, ...a]);
        setUrl("");
        setTitle("");
        setNote("");
        setMsg(null);
      },
      { report: setMsg },
    );
  };

  const remove = (id: string) =>
    runAction(
      async () => {
        await api.removeContentItem(id);
        setRemoved((r) => new Set(r).add(id));
      },
      { report: setMsg },
    );

  const input =
    "rounded border border-slate-200 bg-transparent px-2 py-1.5 text-sm dark:border-slate-700";
  return (
    <div className="space-y-4">
      <Card title="登记我的文章（可选）">
        {(msg || loaded.error) && (
          <MessageLine
            msg={msg ?? failure(loaded.error)}
            steady
            className="mb-2"
          />
        )}
        <div className="flex flex-wrap gap-2">
          <input
            aria-label="内容 URL"
            placeholder="https://www.36kr.com/p/…"
            className={`${input} min-w-0 flex-[2]`}
            value={url}
            onChange={(e) => setUrl(e.target.value)}
          />
          <input
            aria-label="标题"
            placeholder="标题（可选）"
            className={`${input} min-w-0 flex-1`}
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
          <input
            aria-label="备注"
            placeholder="备注（可选）"
            className={`${input} min-w-0 flex-1`}
            value={note}
            onChange={(e) => setNote(e.target.value)}
          />
          <Button variant="primary" onClick={() => void register()}>
            登记
          </Button>
        </div>
        <ul className="mt-3 space-y-1 text-sm" data-testid="content-items">
          {items.map((it) => (
            <li key={it.id} className="flex items-center gap-2">
              <span className="min-w-0 flex-1 truncate">
                <span className="font-medium">{it.title || it.url}</span>{" "}
                <span className="text-xs text-slate-500">
                  {it.domain}
                  {it.note ? ` · ${it.note}` : ""}
                </span>
              </span>
              <span className="text-xs">被引 {it.citationsMatched}</span>
              <Button
                variant="ghost"
                className="!p-1"
                aria-label={`删除 ${it.title || it.url}`}
                onClick={() => void remove(it.id)}
              >
                <Trash2 size={14} />
              </Button>
            </li>
          ))}
        </ul>
      </Card>
      <Card
        title="联网代查品牌信源"
        actions={
          <Button onClick={() => setAsking(true)}>
            <Globe size={14} aria-hidden />
            开始代查
          </Button>
        }
      >
        {discovery ? (
          <div className="space-y-2 text-sm">
            <p className="text-xs text-slate-500">
              AI 代查 ·{" "}
              {discovery.providerName || platformName(discovery.provider)}
            </p>
            <ul className="flex flex-wrap gap-2">
              {discovery.domains.map((d) => (
                <li
                  key={d.domain}
                  className="rounded bg-slate-100 px-2 py-0.5 text-xs dark:bg-slate-800"
                >
                  {d.domain} · {d.category}
                </li>
              ))}
            </ul>
            <p className="whitespace-pre-wrap text-slate-600 dark:text-slate-300">
              {discovery.answer}
            </p>
          </div>
        ) : (
          <p className="text-sm text-slate-500">
            还没有代查过——结果标注「AI
            代查口径，仅供参考」，命中的平台可作为内容布局的候选阵地。
          </p>
        )}
      </Card>
      {asking && (
        <ConfirmDialog
          title="联网代查"
          message="联网代查会产生一次真实 API 调用（费用由你的平台 key 承担，通常几厘钱）。"
          confirmLabel="开始代查"
          onConfirm={async () => {
            setDiscovery(await api.discoverBrandSources(projectId));
            setAsking(false);
          }}
          onCancel={() => setAsking(false)}
        />
      )}
    </div>
  );
}
