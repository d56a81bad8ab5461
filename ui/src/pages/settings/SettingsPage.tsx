import { useState } from "react";
import { PageHeader } from "../../components/PageHeader";
import { Tabs } from "../../components/Tabs";
import { AppearanceSection } from "./AppearanceSection";
import { PlatformsTab } from "./PlatformsTab";
import { PrefsSection } from "./PrefsSection";
import { SmtpSection } from "./SmtpSection";
import { UpdateSection } from "./UpdateSection";
import { WebhookSection } from "./WebhookSection";
import { WhiteLabelSection } from "./WhiteLabelSection";

const TABS = [
  { id: "platforms", label: "平台配置" },
  { id: "general", label: "通用设置" },
] as const;

type SettingsTab = (typeof TABS)[number]["id"];

export function SettingsPage() {
  const [tab, setTab] = useState<SettingsTab>("platforms");
  return (
    <>
      <PageHeader
        page="settings"
        title="设置"
        line="自带 API key（BYO-API）：key 经 AES-GCM 加密存入本机数据库。填写后失焦自动保存并检测；模型可拉取列表下拉选择或手填。"
      />
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="设置分类">
        {tab === "platforms" ? (
          <PlatformsTab />
        ) : (
          <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
            <AppearanceSection />
            <PrefsSection />
            <UpdateSection />
            <SmtpSection />
            <WebhookSection />
            <WhiteLabelSection />
          </div>
        )}
      </Tabs>
    </>
  );
}
