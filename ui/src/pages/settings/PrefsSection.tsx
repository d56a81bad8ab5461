import { useEffect, useState } from "react";
import { api, type AppPrefs } from "../../api";
import { autostart } from "../../bridge";
import { Card } from "../../components/Card";
import { FlashLine } from "../../components/FlashLine";
import { Switch } from "../../components/Switch";
import { useFlash } from "../../components/useFlash";
import { failureMessage } from "../../lib/messages";

type PrefKey = keyof AppPrefs;

export function PrefsSection() {
  const [prefs, setPrefs] = useState<AppPrefs | null>(null);
  const [autoOn, setAutoOn] = useState<boolean | null>(null);
  const flash = useFlash();
  const showFlash = flash.show;

  useEffect(() => {
    let alive = true;
    api.getAppPrefs().then(
      (p) => alive && setPrefs(p),
      (err) => alive && showFlash(failureMessage(err)),
    );
    autostart.isEnabled().then(
      (on) => alive && setAutoOn(on),
      () => alive && setAutoOn(false),
    );
    return () => {
      alive = false;
    };
  }, [showFlash]);

  // The switch moves at once and goes back when the back end refuses.
  const setPref = async (key: PrefKey, on: boolean) => {
    setPrefs((p) => (p ? { ...p, [key]: on } : p));
    try {
      await api.setAppPref(key, on ? "true" : "false");
    } catch (err) {
      setPrefs((p) => (p ? { ...p, [key]: !on } : p));
      flash.show(failureMessage(err));
    }
  };

  const setAutostart = async (on: boolean) => {
    setAutoOn(on);
    try {
      await (on ? autostart.enable() : autostart.disable());
    } catch (err) {
      setAutoOn(!on);
      flash.show(failureMessage(err));
    }
  };

  return (
    <Card title="通用">
      <Switch
        label="关闭时最小化到托盘"
        checked={prefs?.close_to_tray ?? false}
        disabled={!prefs}
        onChange={(on) => void setPref("close_to_tray", on)}
      />
      <Switch
        label="系统通知"
        checked={prefs?.notifications_enabled ?? false}
        disabled={!prefs}
        onChange={(on) => void setPref("notifications_enabled", on)}
      />
      <Switch
        label="开机自动启动"
        checked={autoOn ?? false}
        disabled={autoOn === null}
        onChange={(on) => void setAutostart(on)}
      />
      <FlashLine flash={flash} className="mt-2" />
    </Card>
  );
}
