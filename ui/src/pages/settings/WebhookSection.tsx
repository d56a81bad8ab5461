import { useEffect, useState } from "react";
import { api, type WebhookSettings } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Field } from "../../components/Field";
import { FlashLine } from "../../components/FlashLine";
import { CHECKBOX_CLASS, INPUT_CLASS } from "../../components/form";
import { useFlash } from "../../components/useFlash";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import { failureMessage, info, success } from "../../lib/messages";

export function WebhookSection() {
  const [form, setForm] = useState<WebhookSettings>({ url: "", enabled: true });
  // What the back end holds: the test message goes to this address.
  const [saved, setSaved] = useState<WebhookSettings | null>(null);

  const flash = useFlash();
  const showFlash = flash.show;
  const sender = useAction(showFlash);
  const sending = sender.pending;

  useEffect(() => {
    let alive = true;
    api.getWebhookSettings().then(
      (s) => {
        if (!alive) return;
        setForm(s);
        setSaved(s);
      },
      (err) => alive && showFlash(failureMessage(err)),
    );
    return () => {
      alive = false;
    };
  }, [showFlash]);

  const store = async () => {
    await api.setWebhookSettings(form.url, form.enabled);
    setSaved({ url: form.url.trim(), enabled: form.enabled });
  };

  const save = () =>
    runAction(
      async () => {
        await store();
        flash.show(success("webhook 已保存"));
      },
      { report: flash.show },
    );

  // The test is sent to the stored address; an address typed but not yet
  // saved is saved first, or the test would go to the old one.
  const sendTest = () => {
    flash.show(info("发送中…"));
    return sender.run(async () => {
      if (saved === null || form.url.trim() !== saved.url) await store();
      await api.testWebhook();
      flash.show(success("测试消息已发送，请到群里查收"));
    });
  };

  return (
    <Card title="企业 IM 推送（企微/钉钉/飞书）">
      <Field label="Webhook 地址">
        {(id) => (
          <input
            id={id}
            className={INPUT_CLASS}
            placeholder="https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=…"
            value={form.url}
            onChange={(e) => setForm({ ...form, url: e.target.value })}
          />
        )}
      </Field>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        <label className="mr-auto flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            className={CHECKBOX_CLASS}
            checked={form.enabled}
            onChange={(e) => setForm({ ...form, enabled: e.target.checked })}
          />
          启用
        </label>
        <Button
          disabled={sending || form.url.trim() === ""}
          onClick={() => void sendTest()}
        >
          发测试消息
        </Button>
        <Button
          variant="primary"
          disabled={sending}
          onClick={() => void save()}
        >
          保存
        </Button>
      </div>
      <FlashLine flash={flash} className="mt-3" />
    </Card>
  );
}
