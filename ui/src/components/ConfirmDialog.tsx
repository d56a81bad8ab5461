import { useState, type ReactNode } from "react";
import type { Message } from "../lib/messages";
import { Button } from "./Button";
import { MessageLine } from "./MessageLine";
import { Modal } from "./Modal";
import { useAction } from "./useAction";

/**
 * Asks before an action that cannot be undone. The dialog stays open while
 * the action runs and, when it fails, shows why instead of closing.
 */
export function ConfirmDialog({
  title,
  message,
  confirmLabel,
  danger = false,
  onConfirm,
  onCancel,
}: {
  title: string;
  message: ReactNode;
  confirmLabel: string;
  danger?: boolean;
  onConfirm: () => Promise<void>;
  onCancel: () => void;
}) {
  const [error, setError] = useState<Message | null>(null);
  const action = useAction(setError);
  // After a success the owner closes the dialog; until then it stays disabled.
  const [done, setDone] = useState(false);
  const busy = action.pending || done;
  const confirm = async () => {
    setError(null);
    if ((await action.run(onConfirm)).ok) setDone(true);
  };
  return (
    <Modal
      title={title}
      width="sm"
      onClose={busy ? undefined : onCancel}
      footer={
        <>
          <Button onClick={onCancel} disabled={busy}>
            取消
          </Button>
          <Button
            variant={danger ? "danger" : "primary"}
            disabled={busy}
            onClick={() => void confirm()}
          >
            {confirmLabel}
          </Button>
        </>
      }
    >
      <p className="text-slate-600 dark:text-slate-300">{message}</p>
      {error && <MessageLine msg={error} className="mt-3" />}
    </Modal>
  );
}
