import { useEffect, useState } from "react";
import { api, type WebhookSettings } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Field } from "../../components/Field";
import { FlashLine } from "../../components/FlashLine";
import { CHECKBOX_CLASS, INPUT_CLASS } from "../../components/form";
import { useFlash } from "../../components/useFlash";
import { failureMessage } from "../../lib/messages";

export function WebhookSection() {
  const [form, setForm] = useState<WebhookSettings>({ url: "", enabled: true });
  // What the back end holds: the test message goes to this address.
  const [saved, setSaved] = useState<WebhookSettings | null>(null);
  const [sending, setSending] = useState(false);
  const flash = useFlash();
  const showFlash = flash.show;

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

  const save = async () => {
    try {
      await store();
      flash.show("✓ webhook 已保存");
    } catch (err) {
      flash.show(failureMessage(err));
    }
  };

  // The test is sent to the stored address; an address typed but not yet
  // saved is saved first, or the test would go to the old one.
  const sendTest = async () => {
    setSending(true);
    flash.show("发送中…");
    try {
      if (saved === null || form.url.trim() !== saved.url) await store();
      await api.testWebhook();
      flash.show("✓ 测试消息已发送，请到群里查收");
    } catch (err) {
      flash.show(failureMessage(err));
    } finally {
      setSending(false);
    }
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
