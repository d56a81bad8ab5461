import { useEffect, useId, useRef, useState } from "react";
import { api, type Project } from "../../api";
import { Button } from "../../components/Button";
import { Field } from "../../components/Field";
import { INPUT_CLASS } from "../../components/form";
import { MessageLine } from "../../components/MessageLine";
import { Modal } from "../../components/Modal";
import {
  VERIFY_DEBOUNCE_MS,
  VerificationWidget,
} from "../../components/VerificationWidget";
import { splitList } from "../../lib/lists";
import { useAction } from "../../components/useAction";
import { runAction } from "../../lib/action";
import {
  failure,
  failureMessage,
  warning,
  type Message,
} from "../../lib/messages";
import { useToastStore } from "../../stores/toast";
import {
  EMPTY_FORM,
  fieldsOf,
  formOf,
  sameSites,
  saveProfile,
  sitesOf,
  type ProjectForm,
} from "../../lib/projectForm";
import { useProjectsStore } from "../../stores/projects";

/** The project being edited; `justCreated` when this dialog made it. */
interface Target {
  id: string;
  justCreated: boolean;
}

/**
 * Creates or edits a project. Creating takes several commands; when a later
 * one fails (an unverified web site, say) the project already exists, so
 * the dialog goes on editing it instead of creating it a second time.
 */
export function ProjectDialog({
  project,
  onClose,
  onSaved,
}: {
  /** The project to edit; none to create one. */
  project: Project | null;
  onClose: () => void;
  onSaved: (saved: { id: string; created: boolean }) => void;
}) {
  const [target, setTarget] = useState<Target | null>(
    project ? { id: project.id, justCreated: false } : null,
  );
  const [form, setForm] = useState<ProjectForm>(() =>
    project ? formOf(project, {}) : EMPTY_FORM,
  );
  // The competitor sites as stored; null while unknown (not loaded, or the
  // load failed), so that a save never wipes sites it has not seen.
  const [storedSites, setStoredSites] = useState<Record<string, string> | null>(
    project ? null : {},
  );
  const [sitesError, setSitesError] = useState<Message | null>(null);
  const [verifyUrl, setVerifyUrl] = useState(project?.website.trim() ?? "");
  const [error, setError] = useState<Message | null>(null);
  // The empty brand name is the field's error: the message describes it.
  const [brandMissing, setBrandMissing] = useState(false);
  const errorId = useId();
  // The web site as stored: what a save keeps when the new one is refused.
  const [storedWebsite, setStoredWebsite] = useState(project?.website ?? "");
  // Why the web site was not saved, beside its field; one message at a time,
  // replaced once the site is verified.
  const [websiteNote, setWebsiteNote] = useState<Message | null>(null);
  const websiteNoteRef = useRef<HTMLDivElement>(null);
  const errorRef = useRef<HTMLDivElement>(null);
  const saver = useAction(setError);
  const noteId = useId();
  // A failed save takes the focus to the line that says why (the web
  // site's note, or the line under the fields, which also describes the
  // empty brand field): a screen reader speaks the line as it takes the
  // focus, and says nothing of a text field that a script focuses.
  // After a save the owner closes the dialog; until then it stays disabled.
  const [saved, setSaved] = useState(false);
  const busy = saver.pending || saved;

  useEffect(() => {
    if (!project) return;
    let alive = true;
    api.getCompetitorSites(project.id).then(
      (sites) => {
        if (!alive) return;
        setStoredSites(sites ?? {});
        setForm((f) => ({ ...f, sites: { ...(sites ?? {}), ...f.sites } }));
      },
      (err) => alive && setSitesError(failureMessage(err)),
    );
    return () => {
      alive = false;
    };
  }, [project]);

  useEffect(() => {
    const t = setTimeout(
      () => setVerifyUrl(form.website.trim()),
      VERIFY_DEBOUNCE_MS,
    );
    return () => clearTimeout(t);
  }, [form.website]);

  // A message of the save is shown where the user looks: the dialog's body
  // scrolls, and the field or the line may sit below its visible part.
  useEffect(() => {
    websiteNoteRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [websiteNote]);
  useEffect(() => {
    errorRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);

  const set = (patch: Partial<ProjectForm>) =>
    setForm((f) => ({ ...f, ...patch }));
  const competitors = splitList(form.competitors);

  const save = async () => {
    if (!form.brandName.trim()) {
      setBrandMissing(true);
      setError(failure("品牌名不能为空"));
      return;
    }
    setBrandMissing(false);
    setError(null);
    setWebsiteNote(null);
    const fields = fieldsOf(form);
    const sites = sitesOf(form);
    let id = target?.id ?? null;
    let created = target?.justCreated ?? false;
    let known = storedSites;
    const done = await saver.run(async () => {
      if (id === null) {
        id = await api.createProject(fields.name, form.brandName);
        created = true;
        known = {};
        setTarget({ id, justCreated: true });
        setStoredSites({});
      }
      const siteRefused = await saveProfile(id, fields, storedWebsite);
      if (siteRefused === null) setStoredWebsite(fields.website);
      const changed =
        known === null
          ? Object.keys(sites).length > 0
          : !sameSites(sites, known);
      if (changed) {
        await api.setCompetitorSites(id, sites);
        setStoredSites(sites);
      }
      return { id, siteRefused };
    });
    if (done.ok && done.value.siteRefused === null) {
      setSaved(true);
      onSaved({ id: done.value.id, created });
      return;
    }
    if (done.ok) {
      setWebsiteNote(
        warning(
          `官网未保存：${done.value.siteRefused}。其余信息（别名、竞品、业务描述等）已保存；完成下方所有权验证后再点「保存」即可保存官网。`,
        ),
      );
    }
    // The new project exists now: show it among the projects. The dialog's
    // line keeps the failure of the save; a list that cannot be read is
    // told in the toast.
    if (created)
      void runAction(() => useProjectsStore.getState().load(), {
        report: useToastStore.getState().show,
      });
  };

  return (
    <Modal
      title={target ? "编辑项目" : "新建项目"}
      width="lg"
      onClose={busy ? undefined : onClose}
      footer={
        <>
          <Button onClick={onClose} disabled={busy}>
            取消
          </Button>
          <Button
            variant="primary"
            busy={busy}
            aria-describedby={error && !brandMissing ? errorId : undefined}
            onClick={() => void save()}
          >
            保存
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        <Field label="项目名">
          {(id) => (
            <input
              id={id}
              className={INPUT_CLASS}
              value={form.name}
              placeholder={form.brandName.trim() || "默认与品牌名相同"}
              onChange={(e) => set({ name: e.target.value })}
            />
          )}
        </Field>
        <Field label="品牌名 *">
          {(id) => (
            <input
              id={id}
              aria-required
              aria-invalid={brandMissing || undefined}
              aria-describedby={brandMissing ? errorId : undefined}
              className={INPUT_CLASS}
              value={form.brandName}
              onChange={(e) => {
                set({ brandName: e.target.value });
                setBrandMissing(false);
              }}
            />
          )}
        </Field>
        <Field label="别名（逗号分隔）">
          {(id) => (
            <input
              id={id}
              className={INPUT_CLASS}
              value={form.aliases}
              onChange={(e) => set({ aliases: e.target.value })}
            />
          )}
        </Field>
        <Field label="竞品（逗号分隔，1–5 个）">
          {(id) => (
            <input
              id={id}
              className={INPUT_CLASS}
              value={form.competitors}
              onChange={(e) => set({ competitors: e.target.value })}
            />
          )}
        </Field>
        <Field label="官网（选填）" className="sm:col-span-2">
          {(id) => (
            <>
              <input
                id={id}
                aria-describedby={websiteNote ? noteId : undefined}
                className={INPUT_CLASS}
                value={form.website}
                placeholder="https://www.example.com"
                onChange={(e) => set({ website: e.target.value })}
              />
              {websiteNote && (
                <div ref={websiteNoteRef} className="mt-2">
                  <MessageLine id={noteId} msg={websiteNote} focus />
                </div>
              )}
              <VerificationWidget
                url={verifyUrl}
                onVerified={() => setWebsiteNote(null)}
              />
            </>
          )}
        </Field>
        <Field label="业务描述" className="sm:col-span-2">
          {(id) => (
            <textarea
              id={id}
              rows={3}
              className={INPUT_CLASS}
              value={form.description}
              placeholder="主营业务、核心产品、目标客户……AI 生成问题时会参考"
              onChange={(e) => set({ description: e.target.value })}
            />
          )}
        </Field>
      </div>
      {competitors.length > 0 && (
        <fieldset className="mt-4">
          <legend className="mb-2 text-xs font-medium text-slate-500 dark:text-slate-400">
            竞品官网域名（选填）——填写后看板「信源地图」会对比官网被引率
          </legend>
          {sitesError && <MessageLine msg={sitesError} className="mb-2" />}
          <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
            {competitors.map((name) => (
              <Field key={name} label={name}>
                {(id) => (
                  <input
                    id={id}
                    className={INPUT_CLASS}
                    value={form.sites[name] ?? ""}
                    placeholder="https://"
                    onChange={(e) =>
                      set({ sites: { ...form.sites, [name]: e.target.value } })
                    }
                  />
                )}
              </Field>
            ))}
          </div>
        </fieldset>
      )}
      {error && (
        <div ref={errorRef} className="mt-4">
          <MessageLine id={errorId} msg={error} focus />
        </div>
      )}
    </Modal>
  );
}
