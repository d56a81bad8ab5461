import { Copy, Loader2, Save, Wand2 } from "lucide-react";
import { useState } from "react";
import { api, type GeoAssetDrafts } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { MessageLine } from "../../components/MessageLine";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import { success, type Message } from "../../lib/messages";

export function AssetsTab({ projectId }: { projectId: string }) {
  const [drafts, setDrafts] = useState<GeoAssetDrafts | null>(null);
  const [msg, setMsg] = useState<Message | null>(null);
  const generating = useAction(setMsg);
  const busy = generating.pending;

  const generate = () => {
    setMsg(null);
    return generating.run(async () =>
      setDrafts(await api.generateGeoAssets(projectId)),
    );
  };
  const save = async () => {
    if (!drafts) return;
    await runAction(
      async () => {
        const files = await api.saveGeoAssets(
          projectId,
          drafts.llmsTxt,
          drafts.faqJsonld,
        );
        setMsg(success(`已保存：${files.llmsPath} / ${files.faqPath}`));
      },
      { report: setMsg },
    );
  };

  const block = (label: string, key: "llmsTxt" | "faqJsonld") =>
    drafts && (
      <div>
        <div className="mb-1 flex items-center justify-between text-sm">
          <span className="font-medium">{label}</span>
          <Button
            variant="ghost"
            className="!py-0.5 text-xs"
            onClick={() =>
              void runAction(
                async () => navigator.clipboard?.writeText(drafts[key]),
                { report: setMsg },
              )
            }
          >
            <Copy size={12} aria-hidden />
            复制
          </Button>
        </div>
        <textarea
          aria-label={label}
          rows={10}
          className="w-full rounded border border-slate-200 bg-slate-50 p-2 font-mono text-xs dark:border-slate-700 dark:bg-slate-800/50"
          value={drafts[key]}
          onChange={(e) => setDrafts({ ...drafts, [key]: e.target.value })}
        />
      </div>
    );

  return (
    <Card
      title="GEO 物料"
      actions={
        <>
          <Button
            variant="primary"
            disabled={busy}
            onClick={() => void generate()}
          >
            {busy ? (
              <Loader2 size={14} className="animate-spin" aria-hidden />
            ) : (
              <Wand2 size={14} aria-hidden />
            )}
            {drafts ? "重新生成" : "生成物料草稿"}
          </Button>
          {drafts && (
            <Button onClick={() => void save()}>
              <Save size={14} aria-hidden />
              保存到文件
            </Button>
          )}
        </>
      }
    >
      {msg && (
        <MessageLine
          msg={msg}
          onDismiss={() => setMsg(null)}
          className="mb-2"
        />
      )}
      {!drafts ? (
        <p className="text-sm text-slate-500">
          点「生成物料草稿」生成 llms.txt 与 FAQPage JSON-LD 草稿
        </p>
      ) : (
        <div className="grid gap-4 lg:grid-cols-2" data-testid="geo-assets">
          {block("llms.txt（部署到站点根目录）", "llmsTxt")}
          {block("FAQPage JSON-LD（嵌入 FAQ 页）", "faqJsonld")}
        </div>
      )}
    </Card>
  );
}
