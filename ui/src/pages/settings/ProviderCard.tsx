import { ChevronDown } from "lucide-react";
import { useId, useState } from "react";
import { api, type PlatformCard, type ProviderConfig } from "../../api";
import { Button } from "../../components/Button";
import { Field } from "../../components/Field";
import { INPUT_CLASS } from "../../components/form";
import { MessageLine } from "../../components/MessageLine";
import { useAnnounceMessage } from "../../components/useAnnounce";
import { useAutoClear } from "../../components/useAutoClear";
import { useAction } from "../../components/useAction";
import { failure, info, success, type Message } from "../../lib/messages";
import { connectionLine, tierLabel } from "../../lib/platforms";
import { platformName } from "../../lib/tables";

const SAVED_MARK_MS = 5000;
const KEY_PLACEHOLDER = "sk-xxxxxxxx（填写后失焦自动保存并检测）";

/**
 * One platform's key and model. The typed key is only ever sent to the
 * back end; the card shows the stored key masked.
 */
export function ProviderCard({
  entry,
  config,
  highlighted,
  reloadConfigs,
}: {
  entry: PlatformCard;
  config: ProviderConfig | undefined;
  highlighted: boolean;
  /** Reads the stored configurations again and hands them back. */
  reloadConfigs: () => Promise<ProviderConfig[]>;
}) {
  const [key, setKey] = useState("");
  const [model, setModel] = useState(config?.model ?? "");
  const [models, setModels] = useState<string[] | null>(null);
  const [listOpen, setListOpen] = useState(false);
  const [status, setStatus] = useState<Message | null>(null);
  // Shown as a plain mark beside the key, with its ✓.
  const [saved, setSaved] = useState<Message | null>(null);
  const stepper = useAction(setStatus);
  const busy = stepper.pending;
  const clearSaved = () => setSaved(null);
  useAutoClear(saved, clearSaved, SAVED_MARK_MS);
  useAnnounceMessage(saved);
  // Six cards hold the same controls: each name carries the platform.
  const p = platformName(entry.id);
  const titleId = useId();
  const statusId = useId();
  // A failure of this card (no key, a key the platform refuses) is about
  // the key field.
  const keyError = status?.tone === "error";

  const hasKey = config?.hasKey === true;
  const storedModel = config?.model ?? "";
  const offered =
    models && models.length > 0
      ? models
      : [storedModel || entry.defaultModel].filter((m) => m !== "");

  /** Stores the typed key (or only the model); resolves with the fresh configurations. */
  const save = async (): Promise<ProviderConfig[] | null> => {
    if (!key.trim() && !hasKey) {
      setStatus(failure("请先输入 API Key"));
      return null;
    }
    await api.setProviderKey(
      entry.id,
      key,
      model.trim() || storedModel || entry.defaultModel,
      "",
    );
    setKey("");
    setSaved(success("✓ 已加密保存"));
    return reloadConfigs();
  };

  /** Lists the models; picks the first when none is chosen yet. Resolves with the model now known. */
  const discover = async (
    apiKey: string | null,
    stored: string = storedModel,
  ): Promise<string> => {
    const list = await api.discoverModels(entry.id, apiKey);
    setModels(list);
    let chosen = model.trim() || stored;
    if (!chosen && list.length > 0) {
      chosen = list[0];
      setModel(chosen);
    }
    return chosen;
  };

  const test = async (apiKey: string | null, m: string) => {
    const r = await api.testConnection(entry.id, apiKey, m);
    setStatus(connectionLine(r));
  };

  const step = (action: () => Promise<void>) => stepper.run(action);

  const onKeyBlur = () => {
    if (!key.trim()) return;
    void step(async () => {
      setStatus(info("⏳ 检测到新 Key：保存中…"));
      const configs = await save();
      if (!configs) return;
      const now = configs.find((c) => c.provider === entry.id);
      if (!now?.hasKey) {
        setStatus(null);
        return;
      }
      setStatus(info("⏳ 已保存：拉取模型列表…"));
      const known = await discover(null, now.model);
      if (!known) {
        setStatus(null);
        return;
      }
      setStatus(info(`⏳ 已保存：测试 ${known} 连接…`));
      await test(null, known);
    });
  };

  return (
    <article
      aria-labelledby={titleId}
      id={`platform-${entry.id}`}
      data-platform={entry.id}
      className={`rounded-xl bg-white p-5 ring-1 transition dark:bg-slate-900 ${
        highlighted
          ? "ring-2 ring-primary"
          : "ring-slate-200 dark:ring-slate-800"
      }`}
    >
      <header className="flex flex-wrap items-center gap-2">
        <span
          className={`text-xs ${hasKey ? "text-emerald-600 dark:text-emerald-400" : "text-slate-400"}`}
        >
          {hasKey ? "✓ 已配置" : "○ 未配置"}
        </span>
        <h3 id={titleId} className="font-semibold">
          {entry.name}
        </h3>
        <span className="rounded bg-slate-100 px-1.5 py-0.5 text-xs text-slate-500 dark:bg-slate-800 dark:text-slate-400">
          {tierLabel(entry.tier)}
        </span>
      </header>
      <p className="mt-2 flex flex-wrap items-center gap-2 text-sm">
        <span data-testid="masked-key">
          {hasKey && config?.maskedKey
            ? `Key：${config.maskedKey}`
            : "Key：未设置"}
        </span>
        {saved && (
          <span className="text-xs text-emerald-600 dark:text-emerald-400">
            {saved.text}
          </span>
        )}
      </p>
      {config?.baseUrl && (
        <p className="mt-1 text-xs break-all text-slate-400">
          Base URL：{config.baseUrl}
        </p>
      )}
      <div className="mt-3 grid grid-cols-1 gap-3">
        <Field
          label={`API Key（${hasKey ? "留空保持不变；填入新值则替换" : "必填"}）`}
        >
          {(id) => (
            <input
              id={id}
              aria-label={`${p} API Key（${hasKey ? "留空保持不变；填入新值则替换" : "必填"}）`}
              aria-required={!hasKey}
              aria-invalid={keyError || undefined}
              aria-describedby={keyError ? statusId : undefined}
              type="password"
              autoComplete="off"
              className={INPUT_CLASS}
              placeholder={KEY_PLACEHOLDER}
              value={key}
              disabled={busy}
              onChange={(e) => setKey(e.target.value)}
              onBlur={onKeyBlur}
            />
          )}
        </Field>
        <Field label="模型">
          {(id) => (
            <div className="relative">
              <div className="flex">
                <input
                  id={id}
                  aria-label={`${p} 模型`}
                  className={`${INPUT_CLASS} rounded-r-none`}
                  placeholder={storedModel || entry.defaultModel}
                  value={model}
                  onChange={(e) => setModel(e.target.value)}
                />
                <button
                  type="button"
                  aria-label={`选择模型：${p}`}
                  aria-expanded={listOpen}
                  onClick={() => setListOpen((o) => !o)}
                  className="rounded-r-lg border border-l-0 border-slate-200 px-2 text-slate-500 hover:text-primary dark:border-slate-700"
                >
                  <ChevronDown size={14} />
                </button>
              </div>
              {listOpen && (
                <ul
                  role="listbox"
                  aria-label={`可选模型：${p}`}
                  className="absolute z-20 mt-1 max-h-56 w-full overflow-y-auto rounded-lg bg-white py-1 text-sm shadow-lg ring-1 ring-slate-200 dark:bg-slate-900 dark:ring-slate-700"
                >
                  {offered.length === 0 ? (
                    <li className="px-3 py-1.5 text-slate-400">
                      先拉取模型列表
                    </li>
                  ) : (
                    offered.map((m) => (
                      <li
                        key={m}
                        role="option"
                        aria-selected={m === model}
                        onClick={() => {
                          setModel(m);
                          setListOpen(false);
                        }}
                        className="cursor-pointer px-3 py-1.5 hover:bg-slate-100 dark:hover:bg-slate-800"
                      >
                        {m}
                      </li>
                    ))
                  )}
                </ul>
              )}
            </div>
          )}
        </Field>
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-2 text-xs text-slate-500">
        <Button
          variant="ghost"
          className="px-2 py-0.5 text-xs"
          aria-label={`↻ 拉取模型列表：${p}`}
          busy={busy}
          onClick={() =>
            void step(async () => {
              setStatus(null);
              await discover(key.trim() || null);
            })
          }
        >
          ↻ 拉取模型列表
        </Button>
        {models && (
          <span>
            已拉取 {models.length} 个模型，点 ▾ 下拉全量选择，也可手填
          </span>
        )}
      </div>
      <p className="mt-2 text-xs text-slate-500 dark:text-slate-400">
        <span className="font-medium">口径说明</span>：{entry.calibreNote}
      </p>
      {status && <MessageLine id={statusId} msg={status} className="mt-3" />}
      <div className="mt-3 flex justify-end gap-2">
        <Button
          aria-label={`测试连接：${p}`}
          busy={busy}
          onClick={() =>
            void step(() =>
              test(key.trim() || null, model.trim() || storedModel),
            )
          }
        >
          测试连接
        </Button>
        <Button
          variant="primary"
          aria-label={`保存：${p}`}
          busy={busy}
          onClick={() =>
            void step(async () => {
              if (await save()) setStatus(null);
            })
          }
        >
          保存
        </Button>
      </div>
    </article>
  );
}
