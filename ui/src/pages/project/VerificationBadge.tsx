import { ShieldAlert, ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { api, type SiteVerification } from "../../api";

/** Whether the project's web site is verified; an unreadable state counts as not. */
export function VerificationBadge({
  website,
  onEdit,
}: {
  website: string;
  onEdit?: () => void;
}) {
  const [info, setInfo] = useState<SiteVerification | null>(null);

  useEffect(() => {
    let alive = true;
    api.getSiteVerification(website).then(
      (v) => alive && setInfo(v),
      // Deliberately quiet: the badge is a hint beside the address; an
      // unreadable state only hides it.
      () => alive && setInfo(null),
    );
    return () => {
      alive = false;
    };
  }, [website]);

  if (info?.verified) {
    const at = info.verifiedAt
      ? new Date(info.verifiedAt * 1000).toLocaleDateString("zh-CN")
      : "";
    return (
      <span
        title="站点所有权已通过文件验证（Google Search Console 同款机制）"
        className="inline-flex items-center gap-1 rounded-full bg-emerald-50 px-2 py-0.5 text-xs text-emerald-700 dark:bg-emerald-950/60 dark:text-emerald-300"
      >
        <ShieldCheck size={12} aria-hidden />
        已验证{at && ` ${at}`}
      </span>
    );
  }
  return (
    <button
      type="button"
      disabled={!onEdit}
      onClick={onEdit}
      title="官网所有权未验证——官网体检等需要所有权确认的功能不可用；可在「编辑项目」里完成文件验证"
      className="inline-flex items-center gap-1 rounded-full bg-amber-50 px-2 py-0.5 text-xs text-amber-700 enabled:hover:ring-1 enabled:hover:ring-amber-300 dark:bg-amber-950/60 dark:text-amber-300"
    >
      <ShieldAlert size={12} aria-hidden />
      未验证
    </button>
  );
}
