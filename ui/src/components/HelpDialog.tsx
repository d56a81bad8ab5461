import { PAGE_HELP } from "../lib/helpContent";
import type { PageId } from "../lib/tables";
import { Button } from "./Button";
import { Modal } from "./Modal";

export function HelpDialog({
  page,
  onClose,
}: {
  page: PageId;
  onClose: () => void;
}) {
  const help = PAGE_HELP[page];
  return (
    <Modal
      title="这一页是做什么的"
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          知道了
        </Button>
      }
    >
      <p className="mb-4 font-medium text-slate-800 dark:text-slate-100">
        {help.purpose}
      </p>
      <h3 className="mb-1 font-semibold">能做什么</h3>
      <ul className="mb-4 list-disc space-y-0.5 pl-5 text-slate-600 dark:text-slate-300">
        {help.abilities.map((a) => (
          <li key={a}>{a}</li>
        ))}
      </ul>
      <h3 className="mb-1 font-semibold">三步上手</h3>
      <ol className="mb-4 list-decimal space-y-0.5 pl-5 text-slate-600 dark:text-slate-300">
        {help.steps.map((s) => (
          <li key={s}>{s}</li>
        ))}
      </ol>
      <p className="font-semibold">
        常见疑问：<span className="font-normal">{help.faq.q}</span>
      </p>
      <p className="text-slate-600 dark:text-slate-300">{help.faq.a}</p>
    </Modal>
  );
}
