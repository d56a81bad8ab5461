import { useEffect, useState } from "react";
import { api, type WhiteLabelSettings } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Field } from "../../components/Field";
import { FlashLine } from "../../components/FlashLine";
import { INPUT_CLASS } from "../../components/form";
import { useFlash } from "../../components/useFlash";
import { runAction } from "../../lib/action";
import { failureMessage, success } from "../../lib/messages";
import { PRODUCT_NAME } from "../../lib/tables";

export function WhiteLabelSection() {
  const [form, setForm] = useState<WhiteLabelSettings>({
    name: "",
    footer: "",
  });
  const flash = useFlash();
  const showFlash = flash.show;

  useEffect(() => {
    let alive = true;
    api.getWhiteLabelSettings().then(
      (s) => alive && setForm(s),
      (err) => alive && showFlash(failureMessage(err)),
    );
    return () => {
      alive = false;
    };
  }, [showFlash]);

  const save = () =>
    runAction(
      async () => {
        await api.setWhiteLabelSettings(form.name, form.footer);
        flash.show(success("白标设置已保存，下次导出报告生效"));
      },
      { report: flash.show },
    );

  return (
    <Card title="白标设置（Agency 模式）">
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        <Field label="品牌名称">
          {(id) => (
            <input
              id={id}
              className={INPUT_CLASS}
              placeholder={`默认：${PRODUCT_NAME}`}
              value={form.name}
              onChange={(e) => setForm({ ...form, name: e.target.value })}
            />
          )}
        </Field>
        <Field label="页脚">
          {(id) => (
            <input
              id={id}
              className={INPUT_CLASS}
              value={form.footer}
              onChange={(e) => setForm({ ...form, footer: e.target.value })}
            />
          )}
        </Field>
      </div>
      <div className="mt-3 flex justify-end">
        <Button variant="primary" onClick={() => void save()}>
          保存
        </Button>
      </div>
      <FlashLine flash={flash} className="mt-3" />
    </Card>
  );
}
