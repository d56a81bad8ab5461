import { Suspense, useEffect, useState } from "react";
import { AgreementDialog } from "./components/AgreementDialog";
import { AgreementGate } from "./components/AgreementGate";
import { DialogStackProvider } from "./components/DialogStackProvider";
import { FloatingProbeButton } from "./components/FloatingProbeButton";
import { ProbeProgressDialog } from "./components/ProbeProgressDialog";
import { Sidebar, type VersionState } from "./components/Sidebar";
import { Toast } from "./components/Toast";
import { UpdatePopup } from "./components/UpdatePopup";
import { useShellStartup } from "./components/useShellStartup";
import type { PageId } from "./lib/tables";
import { PAGE_COMPONENTS, pageMountKey } from "./pages";
import { useNavRequestStore } from "./stores/navRequest";
import { useProjectsStore } from "./stores/projects";

export function App() {
  const [page, setPage] = useState<PageId>("dashboard");
  const [version, setVersion] = useState<VersionState>({ status: "loading" });
  const [gateOpen, setGateOpen] = useState(false);
  const [agreementOpen, setAgreementOpen] = useState(false);
  const activeId = useProjectsStore((s) => s.activeId);

  useShellStartup({
    onVersion: setVersion,
    onAgreementNeeded: () => setGateOpen(true),
  });

  // Pages may ask for another page (the dashboard sends the user to the
  // sources page); the shell follows each request once.
  useEffect(
    () =>
      useNavRequestStore.subscribe((s) => {
        if (!s.pendingPage) return;
        const requested = s.takePendingPage();
        if (requested) setPage(requested);
      }),
    [],
  );

  const Page = PAGE_COMPONENTS[page];

  return (
    <DialogStackProvider>
      <div className="flex h-full text-slate-900 dark:text-slate-100">
        <Sidebar
          page={page}
          onSelect={setPage}
          version={version}
          onShowAgreement={() => setAgreementOpen(true)}
        />
        <main className="min-w-0 flex-1 overflow-y-auto">
          <div className="mx-auto max-w-6xl px-8 py-6">
            <Suspense fallback={null}>
              <Page key={pageMountKey(page, activeId)} />
            </Suspense>
          </div>
        </main>
        <ProbeProgressDialog />
        <FloatingProbeButton />
        <UpdatePopup />
        <Toast />
        {agreementOpen && (
          <AgreementDialog onClose={() => setAgreementOpen(false)} />
        )}
        {gateOpen && <AgreementGate onAccepted={() => setGateOpen(false)} />}
      </div>
    </DialogStackProvider>
  );
}
