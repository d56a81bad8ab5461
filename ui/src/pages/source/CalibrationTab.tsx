import { ClipboardCheck, Copy } from "lucide-react";
import { useEffect, useState } from "react";
import {
  api,
  type CalibrationEntry,
  type CalibrationOutcome,
  type CalibrationRun,
} from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { MessageLine } from "../../components/MessageLine";
import { Modal } from "../../components/Modal";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import { failureMessage, type Message } from "../../lib/messages";
import { isAnswered } from "../../lib/registry";
import { platformName } from "../../lib/tables";

type Outcome = CalibrationOutcome;

const PLATFORMS = ["ark", "qwen", "kimi", "zhipu"] as const;
const yesNo = (v: boolean | null) => (v === null ? "无对照" : v ? "是" : "否");

export function CalibrationDialog({
  projectId,
  onClose,
  onDone,
}: {
  projectId: string;
  onClose: () => void;
  onDone: () => void;
}) {
  const [step, setStep] = useState(1);
  const [platform, setPlatform] = useState<string>("ark");
  const [entries, setEntries] = useState<CalibrationEntry[] | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [error, setError] = useState<Message | null>(null);
  const submitting = useAction(setError);
  const busy = submitting.pending;

  useEffect(() => {
    api.getCalibrationQuestions(projectId, 8).then(
      (r) => {
        setEntries(
          r.questions.map((q) => ({
            questionId: q.id,
            question: q.question,
            answer: "",
          })),
        );
      },
      (err: unknown) => setError(failureMessage(err)),
    );
  }, [projectId]);

  const answered = (entries ?? []).filter((e) => isAnswered(e.answer)).length;
  // Answers typed or pasted but not yet submitted are asked about before
  // the dialog goes; after the submission they are stored.
  const unsent =
    step === 3 ? 0 : (entries ?? []).filter((e) => e.answer.trim()).length;
  const [asking, setAsking] = useState(false);
  const leave = () => (unsent > 0 ? setAsking(true) : onClose());
  const submit = () => {
    setError(null);
    return submitting.run(async () => {
      setOutcome(
        await api.submitCalibration(projectId, platform, entries ?? []),
      );
      setStep(3);
    });
  };

  const titles = [
    "第 1 步 / 3 · 选择平台并复制问题",
    "第 2 步 / 3 · 在你的手机/浏览器逐题提问，把回答粘贴回来",
    "第 3 步 / 3 · 抽检结果",
  ];
  return (
    <Modal
      title="C 端抽检"
      onClose={leave}
      width="lg"
      footer={
        step === 1 ? (
          <Button
            variant="primary"
            disabled={!entries || entries.length === 0}
            onClick={() => setStep(2)}
          >
            下一步：开始提问
          </Button>
        ) : step === 2 ? (
          <>
            <Button onClick={() => setStep(1)}>上一步</Button>
            <Button
              variant="primary"
              disabled={answered === 0 || busy}
              onClick={() => void submit()}
            >
              提交抽检（已答 {answered}/{entries?.length ?? 0}）
            </Button>
          </>
        ) : (
          <Button
            variant="primary"
            onClick={() => {
              onDone();
              onClose();
            }}
          >
            完成
          </Button>
        )
      }
    >
      {asking && (
        <ConfirmDialog
          title="放弃本次抽检？"
          message={`已填写 ${unsent} 题的回答，尚未提交，关闭后将丢失。`}
          confirmLabel="放弃并关闭"
          danger
          onConfirm={async () => onClose()}
          onCancel={() => setAsking(false)}
        />
      )}
      <p className="mb-3 font-medium">{titles[step - 1]}</p>
      {error && <MessageLine msg={error} className="mb-2" />}
      {step === 1 && (
        <div className="space-y-3">
          <div className="flex flex-wrap gap-3 text-sm">
            {PLATFORMS.map((p) => (
              <label key={p} className="flex items-center gap-1">
                <input
                  type="radio"
                  name="calibration-platform"
                  checked={platform === p}
                  onChange={() => setPlatform(p)}
                />
                {platformName(p)}
              </label>
            ))}
          </div>
          {entries && entries.length === 0 && (
            <p className="text-sm text-slate-500">
              问题池为空——先到「项目」页添加问题
            </p>
          )}
          <ol className="space-y-1 text-sm">
            {(entries ?? []).map((e, i) => (
              <li key={e.questionId} className="flex items-center gap-2">
                <span className="w-5 text-slate-400">{i + 1}.</span>
                <span
                  className="line-clamp-3 min-w-0 flex-1 wrap-anywhere"
                  title={e.question}
                >
                  {e.question}
                </span>
                <Button
                  variant="ghost"
                  className="!p-1"
                  aria-label={`复制问题 ${i + 1}`}
                  onClick={() =>
                    void runAction(
                      async () => navigator.clipboard?.writeText(e.question),
                      { report: setError },
                    )
                  }
                >
                  <Copy size={12} />
                </Button>
              </li>
            ))}
          </ol>
        </div>
      )}
      {step === 2 && (
        <div className="space-y-3">
          {(entries ?? []).map((e, i) => (
            <label key={e.questionId} className="block text-sm">
              <span
                className="line-clamp-3 text-slate-600 wrap-anywhere dark:text-slate-300"
                title={e.question}
              >
                {i + 1}. {e.question}
              </span>
              <textarea
                aria-label={`回答 ${i + 1}`}
                rows={3}
                className="mt-1 w-full rounded border border-slate-200 bg-transparent px-2 py-1 dark:border-slate-700"
                value={e.answer}
                onChange={(ev) =>
                  setEntries((all) =>
                    (all ?? []).map((x, j) =>
                      j === i ? { ...x, answer: ev.target.value } : x,
                    ),
                  )
                }
              />
            </label>
          ))}
        </div>
      )}
      {step === 3 && outcome && (
        <div className="space-y-2 text-sm" data-testid="calibration-result">
          <p className="text-2xl font-semibold">{outcome.agreementPct}%</p>
          <p>
            {outcome.agreeCount}/{outcome.questionCount} 题与 API
            探测结论一致。口径卡已更新为本次抽检结果。
          </p>
          <table className="w-full text-xs">
            <thead>
              <tr className="text-left text-slate-500">
                <th className="py-1 font-normal">问题</th>
                <th className="font-normal">API 提及</th>
                <th className="font-normal">C 端提及</th>
                <th className="font-normal">一致</th>
              </tr>
            </thead>
            <tbody>
              {outcome.details.map((d, i) => (
                <tr
                  key={i}
                  className="border-t border-slate-100 dark:border-slate-800"
                >
                  <td className="py-1">
                    <span
                      className="line-clamp-3 wrap-anywhere"
                      title={d.question}
                    >
                      {d.question}
                    </span>
                  </td>
                  <td>{yesNo(d.apiMentioned)}</td>
                  <td>{yesNo(d.manualMentioned)}</td>
                  <td>{d.agree === null ? d.note : d.agree ? "✓" : "✗"}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Modal>
  );
}

export function CalibrationTab({
  runs,
  onStart,
}: {
  runs: CalibrationRun[];
  onStart: () => void;
}) {
  return (
    <Card
      title="C 端抽检"
      actions={
        <Button variant="primary" onClick={onStart}>
          <ClipboardCheck size={14} aria-hidden />
          开始抽检
        </Button>
      }
    >
      {runs.length === 0 ? (
        <p className="py-6 text-center text-sm text-slate-400">
          还没有抽检记录——5 分钟的抽检，让口径一致性变成你自己的数据。
        </p>
      ) : (
        <ul className="space-y-1 text-sm" data-testid="calibration-runs">
          {runs.slice(0, 3).map((r) => (
            <li key={r.id} className="flex gap-3">
              <span className="w-14 font-semibold">{r.agreementPct ?? 0}%</span>
              <span className="w-20">{platformName(r.provider)}</span>
              <span className="text-slate-500">
                {r.agreeCount}/{r.questionCount} 题一致
              </span>
              <span className="text-slate-400">
                {new Date(r.createdAt * 1000).toLocaleDateString("zh-CN")}
              </span>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
