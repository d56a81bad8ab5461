import { useEffect, useState } from "react";
import { api, type AppPrefs } from "../../api";
import { autostart } from "../../bridge";
import { Card } from "../../components/Card";
import { FlashLine } from "../../components/FlashLine";
import { Switch } from "../../components/Switch";
import { useFlash } from "../../components/useFlash";
import { runAction } from "../../lib/action";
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
      // Deliberately quiet: an unreadable state shows as off, and switching
      // it still reports a failure.
      () => alive && setAutoOn(false),
    );
    return () => {
      alive = false;
    };
  }, [showFlash]);

  // The switch moves at once and goes back when the back end refuses.
  const setPref = async (key: PrefKey, on: boolean) => {
    setPrefs((p) => (p ? { ...p, [key]: on } : p));
    const done = await runAction(
      () => api.setAppPref(key, on ? "true" : "false"),
      { report: flash.show },
    );
    if (!done.ok) setPrefs((p) => (p ? { ...p, [key]: !on } : p));
  };

  const setAutostart = async (on: boolean) => {
    setAutoOn(on);
    const done = await runAction(
      () => (on ? autostart.enable() : autostart.disable()),
      { report: flash.show },
    );
    if (!done.ok) setAutoOn(!on);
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
