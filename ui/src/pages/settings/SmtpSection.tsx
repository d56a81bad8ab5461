import { useEffect, useState } from "react";
import { api } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Field } from "../../components/Field";
import { FlashLine } from "../../components/FlashLine";
import { INPUT_CLASS } from "../../components/form";
import { useFlash } from "../../components/useFlash";
import { runAction } from "../../lib/action";
import { failure, failureMessage, success } from "../../lib/messages";
import { parsePort } from "../../lib/platforms";

interface SmtpForm {
  host: string;
  port: string;
  user: string;
  pass: string;
  reportTo: string;
}

const FIELDS: readonly {
  key: keyof SmtpForm;
  label: string;
  placeholder: string;
  type?: string;
}[] = [
  { key: "host", label: "SMTP 服务器", placeholder: "smtp.exmail.qq.com" },
  { key: "port", label: "端口", placeholder: "465" },
  { key: "user", label: "账号", placeholder: "report@yourcompany.com" },
  { key: "pass", label: "密码", placeholder: "留空=不修改", type: "password" },
  { key: "reportTo", label: "收件人", placeholder: "boss@yourcompany.com" },
];

export function SmtpSection() {
  const [form, setForm] = useState<SmtpForm>({
    host: "",
    port: "465",
    user: "",
    pass: "",
    reportTo: "",
  });
  const flash = useFlash();
  const showFlash = flash.show;

  useEffect(() => {
    let alive = true;
    api.getSmtpSettings().then(
      (s) =>
        alive &&
        setForm({
          host: s.host,
          port: String(s.port),
          user: s.user,
          pass: "",
          reportTo: s.reportTo,
        }),
      (err) => alive && showFlash(failureMessage(err)),
    );
    return () => {
      alive = false;
    };
  }, [showFlash]);

  const save = async () => {
    // The back end stores any integer and later reads an impossible port
    // back as 465, which would hide the typing error from the user.
    const port = parsePort(form.port);
    if (port === null) {
      flash.show(failure("端口需为 1–65535 之间的整数"));
      return;
    }
    await runAction(
      async () => {
        await api.setSmtpSettings({ ...form, port });
        setForm((f) => ({ ...f, pass: "" }));
        flash.show(success("SMTP 已保存，报告自动发送将生效"));
      },
      { report: flash.show },
    );
  };

  return (
    <Card title="报告邮件（自动发送）">
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        {FIELDS.map((f) => (
          <Field key={f.key} label={f.label}>
            {(id) => (
              <input
                id={id}
                type={f.type ?? "text"}
                autoComplete="off"
                className={INPUT_CLASS}
                placeholder={f.placeholder}
                value={form[f.key]}
                onChange={(e) => setForm({ ...form, [f.key]: e.target.value })}
              />
            )}
          </Field>
        ))}
      </div>
      <div className="mt-3 flex justify-end">
        <Button variant="primary" onClick={() => void save()}>
          保存 SMTP 设置
        </Button>
      </div>
      <FlashLine flash={flash} className="mt-3" />
    </Card>
  );
}
