import { useState } from "react";
import { api } from "../api";
import { AGREEMENT_TITLE } from "../lib/agreementText";
import type { Message } from "../lib/messages";
import { AgreementText } from "./AgreementText";
import { Button } from "./Button";
import { MessageLine } from "./MessageLine";
import { Modal } from "./Modal";
import { useAction } from "./useAction";

/**
 * The first-run gate. It closes only once the acceptance is stored: if it
 * cannot be stored, the gate stays and says why, instead of letting the user
 * in and asking again at the next start.
 */
export function AgreementGate({ onAccepted }: { onAccepted: () => void }) {
  const [ticked, setTicked] = useState(false);
  const [error, setError] = useState<Message | null>(null);
  const accepting = useAction(setError);
  // Once stored, the gate stays disabled until the shell takes it away.
  const [accepted, setAccepted] = useState(false);
  const busy = accepting.pending || accepted;

  const accept = async () => {
    setError(null);
    const stored = await accepting.run(() => api.acceptEula());
    if (!stored.ok) return;
    setAccepted(true);
    onAccepted();
  };

  return (
    <Modal
      title={AGREEMENT_TITLE}
      width="lg"
      footer={
        <Button
          variant="primary"
          disabled={!ticked || busy}
          onClick={() => void accept()}
        >
          同意并进入
        </Button>
      }
    >
      <AgreementText />
      <label className="mt-5 flex items-center gap-2 font-medium">
        <input
          type="checkbox"
          checked={ticked}
          onChange={(e) => setTicked(e.target.checked)}
          className="h-4 w-4 accent-[var(--kv-primary)]"
        />
        我已阅读并同意《用户协议》与《隐私声明》
      </label>
      {error && <MessageLine msg={error} className="mt-3" />}
    </Modal>
  );
}
