import { AGREEMENT_SECTIONS } from "../lib/agreementText";

export function AgreementText() {
  return (
    <div className="space-y-4 text-slate-600 dark:text-slate-300">
      {AGREEMENT_SECTIONS.map((s) => (
        <section key={s.heading}>
          <h3 className="mb-1 font-semibold text-slate-800 dark:text-slate-100">
            {s.heading}
          </h3>
          {s.paragraphs.map((p) => (
            <p key={p} className="mb-1">
              {p}
            </p>
          ))}
        </section>
      ))}
    </div>
  );
}
