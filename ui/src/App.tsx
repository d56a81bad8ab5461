import { Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { AgreementDialog } from "./components/AgreementDialog";
import { AgreementGate } from "./components/AgreementGate";
import { DialogStackProvider } from "./components/DialogStackProvider";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { FloatingProbeButton } from "./components/FloatingProbeButton";
import { LiveRegions } from "./components/LiveRegions";
import { ProbeProgressDialog } from "./components/ProbeProgressDialog";
import { Sidebar, type VersionState } from "./components/Sidebar";
import { Toast } from "./components/Toast";
import { UpdatePopup } from "./components/UpdatePopup";
import { useShellStartup } from "./components/useShellStartup";
import { PAGES, type PageId } from "./lib/tables";
import { PAGE_COMPONENTS, pageMountKey } from "./pages";
import { useNavRequestStore } from "./stores/navRequest";
import { useProbeStore } from "./stores/probe";
import { useProjectsStore } from "./stores/projects";

/**
 * Moves the focus to the start of the page: its title, else the main area.
 * Either takes the focus only for this, not on every click, so that a click
 * on a button there still leaves the button as what the user last touched.
 */
function focusStart(main: HTMLElement) {
  const target = main.querySelector<HTMLElement>("h1") ?? main;
  if (!target.hasAttribute("tabindex")) {
    target.setAttribute("tabindex", "-1");
    target.addEventListener("blur", () => target.removeAttribute("tabindex"), {
      once: true,
    });
  }
  target.focus();
}

/** A dialog or notice of the shell: its failure shows over the page, which stays. */
function ShellPart({ children }: { children: ReactNode }) {
  return (
    <ErrorBoundary
      area="对话框"
      className="fixed right-4 bottom-4 z-50 max-w-md shadow-lg"
    >
      {children}
    </ErrorBoundary>
  );
}

export function App() {
  const [page, setPage] = useState<PageId>("dashboard");
  const [version, setVersion] = useState<VersionState>({ status: "loading" });
  const [gateOpen, setGateOpen] = useState(false);
  const [agreementOpen, setAgreementOpen] = useState(false);
  const activeId = useProjectsStore((s) => s.activeId);
  const main = useRef<HTMLElement>(null);
  // While the collapsed probe's button floats in the corner, the page can
  // scroll its last controls (the knowledge base's 「AI 自动生成」) above it.
  const floating = useProbeStore((s) => s.running && !s.modalOpen);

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

  // The window's title names the page, as a screen reader reads it first.
  useEffect(() => {
    const label = PAGES.find((p) => p.id === page)?.label;
    document.title = label ? `${label} - Kelvarine` : "Kelvarine";
  }, [page]);

  const Page = PAGE_COMPONENTS[page];

  return (
    <DialogStackProvider>
      <LiveRegions />
      <div className="flex h-full text-slate-900 dark:text-slate-100">
        {/* The first Tab stop: past the sidebar to the page. Out of sight
            until the keyboard reaches it. */}
        <a
          href="#main-content"
          onClick={(e) => {
            e.preventDefault();
            if (main.current) focusStart(main.current);
          }}
          className="fixed top-3 left-3 z-40 -translate-y-24 rounded-lg bg-white px-3 py-2 text-sm font-medium text-primary shadow-lg ring-1 ring-slate-200 focus:translate-y-0 dark:bg-slate-900 dark:ring-slate-700"
        >
          跳到主要内容
        </a>
        <Sidebar
          page={page}
          onSelect={setPage}
          version={version}
          onShowAgreement={() => setAgreementOpen(true)}
        />
        <main
          ref={main}
          id="main-content"
          className={`min-w-0 flex-1 overflow-y-auto ${floating ? "scroll-pb-24" : ""}`}
        >
          <div
            className={`mx-auto max-w-6xl px-8 pt-6 ${floating ? "pb-24" : "pb-6"}`}
          >
            {/* A page that throws shows its error here; the sidebar stays. */}
            <ErrorBoundary key={pageMountKey(page, activeId)} area="页面">
              <Suspense fallback={null}>
                <Page />
              </Suspense>
            </ErrorBoundary>
          </div>
        </main>
        <ShellPart>
          <ProbeProgressDialog />
        </ShellPart>
        <ShellPart>
          <FloatingProbeButton />
        </ShellPart>
        <ShellPart>
          <UpdatePopup />
        </ShellPart>
        <ShellPart>
          <Toast />
        </ShellPart>
        {agreementOpen && (
          <ShellPart>
            <AgreementDialog onClose={() => setAgreementOpen(false)} />
          </ShellPart>
        )}
        {gateOpen && (
          <ShellPart>
            <AgreementGate onAccepted={() => setGateOpen(false)} />
          </ShellPart>
        )}
      </div>
    </DialogStackProvider>
  );
}
