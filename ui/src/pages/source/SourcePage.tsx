import { useEffect, useState } from "react";
import { api } from "../../api";
import { Banner } from "../../components/Banner";
import { EmptyState } from "../../components/EmptyState";
import { PageHeader } from "../../components/PageHeader";
import { Tabs } from "../../components/Tabs";
import { useCommand } from "../../components/useCommand";
import { success, type Message } from "../../lib/messages";
import { useNavRequestStore, type SourceTab } from "../../stores/navRequest";
import { useProjectsStore } from "../../stores/projects";
import { CalibrationDialog, CalibrationTab } from "./CalibrationTab";
import { RegistrationTab } from "./RegistrationTab";
import { RegistryTab } from "./RegistryTab";
import { TopCitedTab } from "./TopCitedTab";

const TABS: readonly { id: SourceTab; label: string }[] = [
  { id: "registry", label: "信源明细" },
  { id: "topcited", label: "引用排行" },
  { id: "registration", label: "登记与代查" },
  { id: "calibration", label: "C 端抽检" },
];

export function SourcePage() {
  // Another page may have sent the user here for a particular tab: the
  // request decides the first tab and is then taken, so it acts only once.
  const [request] = useState(() =>
    useNavRequestStore.getState().peekSourceRequest(),
  );
  const [tab, setTab] = useState<SourceTab>(request?.tab ?? "registry");
  const [calibrating, setCalibrating] = useState(
    request?.startCalibration ?? false,
  );
  const [msg, setMsg] = useState<Message | null>(null);
  const projectId = useProjectsStore((s) => s.activeId);
  const [tick, setTick] = useState(0);
  const runs = useCommand(
    () => api.listCalibration(projectId),
    [projectId, tick],
    projectId !== "",
  );

  useEffect(() => {
    useNavRequestStore.getState().takeSourceRequest();
  }, []);

  return (
    <>
      <PageHeader
        page="source"
        title="信源与校准"
        line="AI 引用了哪些内容、被引最多的是哪些文章、口径准不准、你的内容被引用了吗。"
      />
      <Banner msg={msg} onClear={() => setMsg(null)} />
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="信源功能">
        {!projectId ? (
          <EmptyState text="请先选择项目" />
        ) : (
          <>
            {tab === "registry" && <RegistryTab projectId={projectId} />}
            {tab === "topcited" && <TopCitedTab projectId={projectId} />}
            {tab === "registration" && (
              <RegistrationTab projectId={projectId} />
            )}
            {tab === "calibration" && (
              <CalibrationTab
                runs={runs.data ?? []}
                onStart={() => setCalibrating(true)}
              />
            )}
            {calibrating && (
              <CalibrationDialog
                projectId={projectId}
                onClose={() => setCalibrating(false)}
                onDone={() => {
                  setTick((t) => t + 1);
                  setMsg(success("抽检完成，口径卡已更新"));
                }}
              />
            )}
          </>
        )}
      </Tabs>
    </>
  );
}
