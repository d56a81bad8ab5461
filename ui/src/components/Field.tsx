import { useId, type ReactNode } from "react";
import { LABEL_CLASS } from "./form";

/** A label above one control; the control receives the id through the render function. */
export function Field({
  label,
  children,
  className = "",
}: {
  label: ReactNode;
  children: (id: string) => ReactNode;
  className?: string;
}) {
  const id = useId();
  return (
    <div className={className}>
      <label htmlFor={id} className={LABEL_CLASS}>
        {label}
      </label>
      {children(id)}
    </div>
  );
}
