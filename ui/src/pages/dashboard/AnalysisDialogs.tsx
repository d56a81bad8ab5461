import { Loader2, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { api, type AiAnalysisResult } from "../../api";
import { Button } from "../../components/Button";
import { MessageLine } from "../../components/MessageLine";
import { Modal } from "../../components/Modal";
import { failureMessage, type Message } from "../../lib/messages";
import { platformName } from "../../lib/tables";

/** Runs one analysis request at a time and keeps only the newest answer. */
function useAnalysis(run: (refresh: boolean) => Promise<AiAnalysisResult>) {
  const [result, setResult] = useState<AiAnalysisResult | null>(null);
  const [error, setError] = useState<Message | null>(null);
  const [busy, setBusy] = useState(false);
  const generation = useRef(0);
  // The request is fixed for the dialog's life: it is opened anew for another.
  const request = useRef(run);

  const start = useCallback(async (refresh: boolean) => {
    const mine = ++generation.current;
    await Promise.resolve();
    setBusy(true);
    setError(null);
    return request
      .current(refresh)
      .then((r) => {
        if (mine === generation.current) setResult(r);
      })
      .catch((err: unknown) => {
        if (mine === generation.current) setError(failureMessage(err));
      })
      .finally(() => {
        if (mine === generation.current) setBusy(false);
      });
  }, []);

  useEffect(() => {
    void Promise.resolve().then(() => start(false));
  }, [start]);
  return { result, error, busy, start };
}

const text = (
  r: AiAnalysisResult | null,
  key: "source" | "text" | "provider",
): string => r?.[key] ?? "";

export interface MetricCardRequest {
  key: string;
  label: string;
  data: Record<string, unknown>;
}

/** "{label} · AI 解读": a model text or a rule summary of one card. */
export function MetricExplainDialog({
  projectId,
  request,
  onClose,
}: {
  projectId: string;
  request: MetricCardRequest;
  onClose: () => void;
}) {
  const { result, error, busy, start } = useAnalysis((refresh) =>
    api.analyzeMetricCard(
      projectId,
      request.key,
      request.label,
      request.data,
      refresh,
    ),
  );
  const llm = text(result, "source") === "llm";
  return (
    <Modal
      title={`${request.label} · AI 解读`}
      onClose={onClose}
      width="lg"
      footer={
        <Button disabled={busy} onClick={() => void start(true)}>
          <RefreshCw size={14} aria-hidden />
          重新解读
        </Button>
      }
    >
      {busy && (
        <p className="flex items-center gap-2 text-slate-500">
          <Loader2 size={14} className="animate-spin" aria-hidden />
          AI 解读生成中（约几秒，走你配置的解析模型）…
        </p>
      )}
      {error && !busy && <MessageLine msg={error} />}
      {result && !busy && (
        <>
          <p className="whitespace-pre-wrap">{text(result, "text")}</p>
          <p className="mt-3 text-xs text-slate-400">
            {llm
              ? `AI 解读 · ${platformName(text(result, "provider"))}`
              : "数字摘要 · 配置解析模型后可获得 AI 解读"}
            {result.cached ? " · 已缓存（数据未变）" : ""}
          </p>
        </>
      )}
    </Modal>
  );
}

/** Lines of a source analysis: "##" headings, "- " bullets, "**" removed. */
export function AnalysisText({ body }: { body: string }) {
  const lines = body.replaceAll("**", "").split("\n");
  return (
    <div className="space-y-1">
      {lines.map((line, i) => {
        const t = line.trim();
        if (!t) return null;
        if (t.startsWith("##"))
          return (
            <h3 key={i} className="pt-2 font-semibold">
              {t.replace(/^#+\s*/, "")}
            </h3>
          );
        if (t.startsWith("- "))
          return (
            <p key={i} className="pl-3">
              • {t.slice(2)}
            </p>
          );
        return <p key={i}>{t}</p>;
      })}
    </div>
  );
}

export function SourceAnalysisDialog({
  projectId,
  kind,
  title,
  onClose,
}: {
  projectId: string;
  kind: "sources" | "topcited";
  title: string;
  onClose: () => void;
}) {
  const { result, error, busy, start } = useAnalysis((refresh) =>
    api.analyzeSourceData(projectId, kind, refresh),
  );
  const at = result?.generatedAt ?? 0;
  return (
    <Modal
      title={title}
      onClose={onClose}
      width="lg"
      footer={
        error && !busy ? (
          <Button onClick={() => void start(false)}>重试</Button>
        ) : (
          <Button disabled={busy} onClick={() => void start(true)}>
            <RefreshCw size={14} aria-hidden />
            重新分析
          </Button>
        )
      }
    >
      {busy && (
        <p className="flex items-center gap-2 text-slate-500">
          <Loader2 size={14} className="animate-spin" aria-hidden />
          AI 正在分析当前数据…
        </p>
      )}
      {error && !busy && <MessageLine msg={error} />}
      {result && !busy && (
        <>
          <p className="mb-2 flex flex-wrap gap-2 text-xs text-slate-500">
            <span className="rounded bg-slate-100 px-1.5 py-0.5 dark:bg-slate-800">
              {text(result, "source") === "llm" ? "AI 分析" : "基础分析"}
            </span>
            {result.cached && <span>已缓存（数据未变化）</span>}
            {at > 0 && (
              <span>生成于 {new Date(at * 1000).toLocaleString("zh-CN")}</span>
            )}
          </p>
          <AnalysisText body={text(result, "text")} />
        </>
      )}
    </Modal>
  );
}
