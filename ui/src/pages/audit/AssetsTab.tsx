import { Copy, Loader2, Save, Wand2 } from "lucide-react";
import { useState } from "react";
import { api, type GeoAssetDrafts } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { MessageLine } from "../../components/MessageLine";
import { failureMessage } from "../../lib/messages";

export function AssetsTab({ projectId }: { projectId: string }) {
  const [drafts, setDrafts] = useState<GeoAssetDrafts | null>(null);
  const [busy, setBusy] = useState(false);
  const [msg, setMsg] = useState("");

  const generate = async () => {
    setBusy(true);
    setMsg("");
    try {
      setDrafts(await api.generateGeoAssets(projectId));
    } catch (err) {
      setMsg(failureMessage(err));
    } finally {
      setBusy(false);
    }
  };
  const save = async () => {
    if (!drafts) return;
    try {
      const files = await api.saveGeoAssets(
        projectId,
        drafts.llmsTxt,
        drafts.faqJsonld,
      );
      setMsg(`✓ 已保存：${files.llmsPath} / ${files.faqPath}`);
    } catch (err) {
      setMsg(failureMessage(err));
    }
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
              void navigator.clipboard?.writeText(drafts[key]).catch(() => {})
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
        <MessageLine msg={msg} onDismiss={() => setMsg("")} className="mb-2" />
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
