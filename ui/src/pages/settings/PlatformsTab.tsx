import { useCallback, useEffect, useRef, useState } from "react";
import { api, type PlatformCard, type ProviderConfig } from "../../api";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Chip } from "../../components/Chip";
import { FlashLine } from "../../components/FlashLine";
import { SELECT_CLASS } from "../../components/form";
import { MessageLine } from "../../components/MessageLine";
import { useFlash } from "../../components/useFlash";
import { runAction } from "../../lib/action";
import { failureMessage, success, warning } from "../../lib/messages";
import { shortPlatformName } from "../../lib/platforms";
import { ProviderCard } from "./ProviderCard";

const HIGHLIGHT_MS = 1600;

interface Loaded {
  catalog: PlatformCard[];
  configs: ProviderConfig[];
  parser: string;
}

export function PlatformsTab() {
  const [data, setData] = useState<Loaded | null>(null);
  const [parser, setParser] = useState("auto");
  const [highlight, setHighlight] = useState<string | null>(null);
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const page = useFlash();
  const parserFlash = useFlash();
  const showPage = page.show;

  useEffect(() => {
    let alive = true;
    Promise.all([
      api.catalog(),
      api.getProviderConfigs(),
      api.getParserSetting(),
    ]).then(
      ([catalog, configs, stored]) => {
        if (!alive) return;
        setData({ catalog, configs, parser: stored });
        setParser(stored);
      },
      (err) => alive && showPage(failureMessage(err)),
    );
    return () => {
      alive = false;
    };
  }, [showPage]);

  useEffect(
    () => () => {
      if (highlightTimer.current) clearTimeout(highlightTimer.current);
    },
    [],
  );

  const reloadConfigs = useCallback(async () => {
    const configs = await api.getProviderConfigs();
    setData((d) => (d ? { ...d, configs } : d));
    return configs;
  }, []);

  if (!data) return <FlashLine flash={page} />;

  const keyed = (id: string) =>
    data.configs.some((c) => c.provider === id && c.hasKey);
  const configured = data.catalog.filter((p) => keyed(p.id)).length;

  const jumpTo = (id: string) => {
    document
      .getElementById(`platform-${id}`)
      ?.scrollIntoView?.({ behavior: "smooth", block: "center" });
    setHighlight(id);
    if (highlightTimer.current) clearTimeout(highlightTimer.current);
    highlightTimer.current = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
  };

  const saveParser = () =>
    runAction(
      async () => {
        await api.setParserSetting(parser);
        parserFlash.show(success("辅助检测 AI 设置已保存"));
      },
      { report: parserFlash.show },
    );

  return (
    <div className="space-y-4">
      <FlashLine flash={page} className="" />
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium" data-testid="configured-count">
          已配置 {configured}/{data.catalog.length}
        </span>
        {data.catalog.map((p) => (
          <Chip key={p.id} active={keyed(p.id)} onClick={() => jumpTo(p.id)}>
            {shortPlatformName(p.name)}
          </Chip>
        ))}
      </div>

      <Card
        title={
          <>
            辅助检测 AI{" "}
            <span className="text-xs font-normal text-slate-400">
              内部任务专用
            </span>
          </>
        }
      >
        <div className="flex flex-wrap items-center gap-2">
          <select
            aria-label="辅助检测 AI"
            className={SELECT_CLASS}
            value={parser}
            onChange={(e) => setParser(e.target.value)}
          >
            <option value="auto">自动（DeepSeek → 豆包 → 通义 → Kimi）</option>
            {data.catalog.map((p) => (
              <option key={p.id} value={p.id}>
                {shortPlatformName(p.name)}
                {keyed(p.id) ? "（已配置）" : "（未配置）"}
              </option>
            ))}
          </select>
          <Button
            variant="primary"
            aria-label="保存：辅助检测 AI"
            onClick={() => void saveParser()}
          >
            保存
          </Button>
        </div>
        {parser !== "auto" && !keyed(parser) && (
          <MessageLine
            steady
            className="mt-3"
            msg={warning(
              "该平台尚未配置 key：实际执行时会自动回退到已配置平台（DeepSeek → 豆包 → 通义 → Kimi 顺序）。",
            )}
          />
        )}
        <FlashLine flash={parserFlash} className="mt-3" />
      </Card>

      <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
        {data.catalog.map((p) => (
          <ProviderCard
            key={p.id}
            entry={p}
            config={data.configs.find((c) => c.provider === p.id)}
            highlighted={highlight === p.id}
            reloadConfigs={reloadConfigs}
          />
        ))}
      </div>
    </div>
  );
}
