import { useState } from "react";
import { EmptyState } from "../components/EmptyState";
import { PageHeader } from "../components/PageHeader";
import { Tabs } from "../components/Tabs";

const TABS = [
  { id: "platforms", label: "平台配置" },
  { id: "general", label: "通用设置" },
] as const;

type SettingsTab = (typeof TABS)[number]["id"];

const EMPTY: Record<SettingsTab, string> = {
  platforms: "在这里为各 AI 平台填写 API Key 并选择模型",
  general: "外观、通用、软件更新、报告邮件、企业 IM 推送与白标设置",
};

export function SettingsPage() {
  const [tab, setTab] = useState<SettingsTab>("platforms");
  return (
    <>
      <PageHeader
        page="settings"
        title="设置"
        line="自带 API key（BYO-API）：key 经 AES-GCM 加密存入本机数据库。填写后失焦自动保存并检测；模型可拉取列表下拉选择或手填。"
      />
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="设置分类" />
      <EmptyState text={EMPTY[tab]} />
    </>
  );
}
