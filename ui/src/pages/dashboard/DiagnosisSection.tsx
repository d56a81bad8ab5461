import { Loader2, Stethoscope } from "lucide-react";
import { useState } from "react";
import { api, type Diagnosis } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { MessageLine } from "../../components/MessageLine";
import { useCommand } from "../../components/useCommand";
import { useAction } from "../../components/useAction";
import { failure, type Message } from "../../lib/messages";
import { platformName } from "../../lib/tables";

// The stored diagnosis is read back as it was saved; one without a text is
// shown as none.
function asDiagnosis(d: Diagnosis | null): Diagnosis | null {
  return d && typeof d.text === "string" ? d : null;
}

/** The diagnosis text: "- " removed, "【…" lines as headings. */
function DiagnosisText({ text }: { text: string }) {
  return (
    <div className="space-y-1 text-sm">
      {text.split("\n").map((raw, i) => {
        const line = raw.replace(/^- /, "").trim();
        if (!line) return null;
        return line.startsWith("【") ? (
          <h3 key={i} className="pt-2 font-semibold">
            {line}
          </h3>
        ) : (
          <p key={i}>{line}</p>
        );
      })}
    </div>
  );
}

export function DiagnosisSection({
  projectId,
  samples,
}: {
  projectId: string;
  samples: number;
}) {
  const loaded = useCommand(() => api.getDiagnosis(projectId), [projectId]);
  const [generated, setGenerated] = useState<Diagnosis | null>(null);
  const [error, setError] = useState<Message | null>(null);
  const generating = useAction(setError);
  const busy = generating.pending;
  const diagnosis = generated ?? asDiagnosis(loaded.data);

  const generate = () => {
    setError(null);
    return generating.run(async () =>
      setGenerated(asDiagnosis(await api.generateDiagnosis(projectId))),
    );
  };

  return (
    <Card
      title={
        <span className="flex items-center gap-2">
          <Stethoscope size={16} aria-hidden />
          AI 诊断
          {diagnosis && (
            <span className="rounded bg-slate-100 px-1.5 py-0.5 text-xs font-normal text-slate-500 dark:bg-slate-800">
              {diagnosis.source === "llm"
                ? `AI 解读 · ${platformName(diagnosis.provider ?? "")}`
                : "规则生成"}
            </span>
          )}
        </span>
      }
      actions={
        <Button disabled={busy || samples <= 0} onClick={() => void generate()}>
          {busy && <Loader2 size={14} className="animate-spin" aria-hidden />}
          {busy ? "生成中…" : diagnosis ? "重新生成" : "生成诊断"}
        </Button>
      }
    >
      {(error || loaded.error) && (
        <MessageLine msg={error ?? failure(loaded.error)} className="mb-2" />
      )}
      {diagnosis && diagnosis.samples !== samples && samples > 0 && (
        <p className="mb-2 text-xs text-amber-600">
          探测数据已更新（诊断基于 {diagnosis.samples} 样本，当前 {samples}
          ），建议重新生成
        </p>
      )}
      {diagnosis ? (
        <DiagnosisText text={diagnosis.text} />
      ) : (
        !loaded.loading && (
          <p className="py-4 text-center text-sm text-slate-400">
            {samples <= 0
              ? "探测完成后可一键生成诊断结论与优化建议"
              : "还没有生成过诊断——点「生成诊断」基于本轮数据给出结论与建议"}
          </p>
        )
      )}
    </Card>
  );
}
