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
  // The switches whose change is being saved: a second press waits for it,
  // so that two saves never race to say which state is stored.
  const [saving, setSaving] = useState<ReadonlySet<PrefKey | "autostart">>(
    () => new Set(),
  );
  const mark = (key: PrefKey | "autostart", on: boolean) =>
    setSaving((s) => {
      const next = new Set(s);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });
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
    mark(key, true);
    const done = await runAction(
      () => api.setAppPref(key, on ? "true" : "false"),
      { report: flash.show },
    );
    mark(key, false);
    if (!done.ok) setPrefs((p) => (p ? { ...p, [key]: !on } : p));
  };

  const setAutostart = async (on: boolean) => {
    setAutoOn(on);
    mark("autostart", true);
    const done = await runAction(
      () => (on ? autostart.enable() : autostart.disable()),
      { report: flash.show },
    );
    mark("autostart", false);
    if (!done.ok) setAutoOn(!on);
  };

  return (
    <Card title="通用">
      <Switch
        label="关闭时最小化到托盘"
        checked={prefs?.close_to_tray ?? false}
        disabled={!prefs}
        busy={saving.has("close_to_tray")}
        onChange={(on) => void setPref("close_to_tray", on)}
      />
      <Switch
        label="系统通知"
        checked={prefs?.notifications_enabled ?? false}
        disabled={!prefs}
        busy={saving.has("notifications_enabled")}
        onChange={(on) => void setPref("notifications_enabled", on)}
      />
      <Switch
        label="开机自动启动"
        checked={autoOn ?? false}
        disabled={autoOn === null}
        busy={saving.has("autostart")}
        onChange={(on) => void setAutostart(on)}
      />
      <FlashLine flash={flash} className="mt-2" />
    </Card>
  );
}
