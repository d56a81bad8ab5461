import { Download, FileUp } from "lucide-react";
import { useEffect, useEffectEvent, useId, useState } from "react";
import { api } from "../../api";
import { dialog, dragDrop, subscribeNow } from "../../bridge";
import { Button } from "../../components/Button";
import { MessageLine } from "../../components/MessageLine";
import { Modal } from "../../components/Modal";
import { firstWorkbook } from "../../lib/files";
import { runAction } from "../../lib/action";
import { success, type Message } from "../../lib/messages";
import { useAnnounce } from "../../components/useAnnounce";
import { useFocusOutcome } from "../../components/useFocusOutcome";

const XLSX_FILTER = [{ name: "Excel", extensions: ["xlsx"] }];

type Phase =
  | { kind: "choose"; msg: Message | null }
  | { kind: "importing" }
  | { kind: "done"; count: number };

export function ImportExcelDialog({
  projectId,
  onClose,
}: {
  projectId: string;
  onClose: () => void;
}) {
  const [phase, setPhase] = useState<Phase>({ kind: "choose", msg: null });
  const [templateMsg, setTemplateMsg] = useState<Message | null>(null);
  const failed = (msg: Message) => setPhase({ kind: "choose", msg });
  const resultId = useId();
  const failureId = useId();
  // The import's end is spoken where it is written: 完成, described by the
  // result, or the failure's line takes the focus (a screen reader speaks
  // what takes the focus; 选择 Excel 文件 focused again would be news to
  // nobody).
  const doneRef = useFocusOutcome<HTMLButtonElement>(
    phase.kind === "done" ? phase : null,
  );

  const importFile = async (filePath: string) => {
    setPhase({ kind: "importing" });
    await runAction(
      async () => {
        const count = await api.importQuestionsExcel(projectId, filePath);
        setPhase({ kind: "done", count });
      },
      { report: failed },
    );
  };
  // A workbook dropped on the window while the dialog waits for a file.
  const onDrop = useEffectEvent((paths: string[]) => {
    if (phase.kind !== "choose") return;
    const file = firstWorkbook(paths);
    if (file) void importFile(file);
  });
  useEffect(
    () => subscribeNow(dragDrop.listen, (paths: string[]) => onDrop(paths)),
    [],
  );

  const saveTemplate = async () => {
    setTemplateMsg(null);
    await runAction(
      async () => {
        const path = await dialog.save({
          title: "保存问题导入模板",
          defaultPath: "问题导入模板.xlsx",
          filters: XLSX_FILTER,
        });
        if (!path) return;
        const written = await api.generateQuestionTemplate(path);
        setTemplateMsg(success(`模板已保存到：${written}`));
      },
      { report: setTemplateMsg },
    );
  };

  const choose = () =>
    runAction(
      async () => {
        const picked = await dialog.open({
          multiple: false,
          filters: XLSX_FILTER,
        });
        const file = Array.isArray(picked) ? picked[0] : picked;
        if (file) await importFile(file);
      },
      { report: failed },
    );

  useAnnounce(
    phase.kind === "done"
      ? `导入完成。成功导入 ${phase.count} 个问题${phase.count === 0 ? "（文件中无新问题，或全部与已有问题重复）" : ""}`
      : "",
  );
  if (phase.kind === "done") {
    return (
      <Modal
        title="Excel 批量导入问题"
        onEscape={onClose}
        footer={
          <>
            {phase.count > 0 && (
              <Button onClick={() => setPhase({ kind: "choose", msg: null })}>
                继续导入
              </Button>
            )}
            <Button
              ref={doneRef}
              variant="primary"
              aria-describedby={resultId}
              onClick={onClose}
            >
              完成
            </Button>
          </>
        }
      >
        <div id={resultId}>
          <MessageLine msg={success("导入完成")} announced />
          <p className="mt-2">
            成功导入 {phase.count} 个问题
            {phase.count === 0 && "（文件中无新问题，或全部与已有问题重复）"}
          </p>
        </div>
      </Modal>
    );
  }

  const busy = phase.kind === "importing";
  return (
    <Modal
      title="Excel 批量导入问题"
      onClose={busy ? undefined : onClose}
      footer={
        <Button onClick={onClose} disabled={busy}>
          关闭
        </Button>
      }
    >
      <ol className="list-decimal space-y-1 pl-5 text-slate-600 dark:text-slate-300">
        <li>先下载示例模板，按模板格式填写问题。</li>
        <li>
          A 列：问题；B 列：类型（品类词/品牌词/竞品语境，可留空）；C
          列：分组（可留空）。
        </li>
        <li>第一行是表头，导入时跳过。</li>
        <li>选择填好的 .xlsx 文件，或直接把文件拖到窗口里。</li>
      </ol>
      <div className="mt-4 flex flex-wrap gap-2">
        <Button onClick={() => void saveTemplate()} disabled={busy}>
          <Download size={14} aria-hidden />
          下载示例模板
        </Button>
        <Button
          variant="primary"
          aria-describedby={
            phase.kind === "choose" && phase.msg ? failureId : undefined
          }
          onClick={() => void choose()}
          busy={busy}
        >
          <FileUp size={14} aria-hidden />
          {busy ? "导入中…" : "选择 Excel 文件"}
        </Button>
      </div>
      <div className="mt-3 rounded-lg border border-dashed border-slate-300 px-3 py-4 text-center text-xs text-slate-400 dark:border-slate-700">
        把 .xlsx 文件拖到窗口任意位置即可导入
      </div>
      {templateMsg && <MessageLine msg={templateMsg} className="mt-3" />}
      {phase.kind === "choose" && phase.msg && (
        <MessageLine id={failureId} msg={phase.msg} className="mt-3" focus />
      )}
    </Modal>
  );
}
