import { useState } from "react";
import { api } from "../api";
import { AGREEMENT_TITLE } from "../lib/agreementText";
import { failureMessage } from "../lib/messages";
import { useToastStore } from "../stores/toast";
import { AgreementText } from "./AgreementText";
import { Button } from "./Button";
import { Modal } from "./Modal";

/**
 * The first-run gate. The user who ticked the box and pressed the button
 * has agreed: the gate closes once the acceptance has been sent, stored or
 * not. A failure to store it is told in the toast; the gate then asks again
 * at the next start.
 */
export function AgreementGate({ onAccepted }: { onAccepted: () => void }) {
  const [ticked, setTicked] = useState(false);
  // Once pressed, the gate stays disabled until the shell takes it away.
  const [pressed, setPressed] = useState(false);

  const accept = async () => {
    setPressed(true);
    try {
      await api.acceptEula();
    } catch (err) {
      useToastStore.getState().show(failureMessage(err));
    }
    onAccepted();
  };

  return (
    <Modal
      title={AGREEMENT_TITLE}
      width="lg"
      footer={
        <Button
          variant="primary"
          disabled={!ticked}
          // Pressed once, it keeps the focus until the gate goes, and a
          // second press does nothing.
          busy={pressed}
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
    </Modal>
  );
}
