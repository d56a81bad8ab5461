import { AGREEMENT_TITLE } from "../lib/agreementText";
import { AgreementText } from "./AgreementText";
import { Button } from "./Button";
import { Modal } from "./Modal";

/** The same texts, for reading again from the sidebar. */
export function AgreementDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal
      title={AGREEMENT_TITLE}
      width="lg"
      onClose={onClose}
      footer={<Button onClick={onClose}>关闭</Button>}
    >
      <AgreementText />
    </Modal>
  );
}
