import { CheckCircle2, FolderOpen } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { api, type SiteVerification } from "../api";
import { opener } from "../bridge";
import { runAction } from "../lib/action";
import { success, type Message } from "../lib/messages";
import { Button } from "./Button";
import { MessageLine } from "./MessageLine";
import { useAction } from "./useAction";

const FILE_PATTERN = "kelvarine-verification-*.txt";

/** How long an address field stays still before its verification is read. */
export const VERIFY_DEBOUNCE_MS = 500;

/**
 * Proof of ownership of a web site by a token file. Hidden for an empty
 * address and when the state cannot be read.
 */
export function VerificationWidget({
  url,
  onVerified,
}: {
  url: string;
  onVerified?: (domain: string) => void;
}) {
  const address = url.trim();
  if (!address) return null;
  // All the state belongs to one address: a saved file, a check's outcome
  // or a pending answer for the address typed before would be shown (or
  // acted on) as if it were this one's.
  return <SitePanel key={address} address={address} onVerified={onVerified} />;
}

function SitePanel({
  address,
  onVerified,
}: {
  address: string;
  onVerified?: (domain: string) => void;
}) {
  const [info, setInfo] = useState<SiteVerification | null>(null);
  const [savedTo, setSavedTo] = useState<string | null>(null);
  const [msg, setMsg] = useState<Message | null>(null);
  const action = useAction(setMsg);
  const busy = action.pending;
  // False once the address has changed: an answer still on its way is for
  // the old site, neither to be shown nor to be reported as a verification.
  const current = useRef(true);

  useEffect(() => {
    current.current = true;
    let alive = true;
    api.getSiteVerification(address).then(
      (v) => alive && setInfo(v),
      // Deliberately quiet: the panel is an offer beside the address field,
      // and an unreadable state only hides it; nothing is lost.
      () => alive && setInfo(null),
    );
    return () => {
      alive = false;
      current.current = false;
    };
  }, [address]);

  if (!info) return null;

  if (info.verified) {
    return (
      <p className="mt-2 flex items-center gap-1 text-xs text-emerald-600 dark:text-emerald-400">
        <CheckCircle2 size={14} aria-hidden />
        {info.domain} 已通过所有权验证
      </p>
    );
  }

  const generate = () => {
    setMsg(null);
    return action.run(async () => {
      const v = await api.createSiteVerification(address);
      if (!current.current) return;
      setInfo(v);
      setSavedTo(v.filePath ?? null);
      if (v.verified) onVerified?.(v.domain);
    });
  };

  const check = () => {
    setMsg(null);
    return action.run(async () => {
      const v = await api.checkSiteVerification(address);
      if (!current.current) return;
      setInfo((prev) => ({ ...prev, ...v }));
      if (v.verified) onVerified?.(v.domain);
    });
  };

  return (
    <div
      data-testid="site-verification"
      className="mt-2 space-y-2 rounded-lg bg-slate-50 p-3 text-xs text-slate-600 ring-1 ring-slate-200 dark:bg-slate-800/60 dark:text-slate-300 dark:ring-slate-700"
    >
      <p className="font-medium text-slate-700 dark:text-slate-200">
        站点所有权验证 · {info.domain}
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <span>① 下载验证文件，上传到站点根目录：</span>
        <code className="rounded bg-white px-1.5 py-0.5 dark:bg-slate-900">
          {info.fileName ?? FILE_PATTERN}
        </code>
        <Button
          className="px-2 py-0.5 text-xs"
          disabled={busy}
          onClick={() => void generate()}
        >
          {info.fileName ? "重新生成" : "生成验证文件"}
        </Button>
      </div>
      {savedTo && (
        <div className="flex flex-wrap items-center gap-2">
          <MessageLine
            msg={success(`已保存到：${savedTo}`)}
            steady
            className="flex-1"
          />
          <Button
            variant="ghost"
            className="px-2 py-0.5 text-xs"
            onClick={() =>
              void runAction(() => opener.revealItemInDir(savedTo), {
                report: setMsg,
              })
            }
          >
            <FolderOpen size={14} aria-hidden />
            打开所在目录
          </Button>
        </div>
      )}
      <p>
        ② 确认可以访问：
        <code className="break-all">
          https://{info.domain}/{info.fileName ?? FILE_PATTERN}
        </code>
      </p>
      <div className="flex items-center gap-2">
        <span>③</span>
        {/* A file name means a token exists for this site: the user may have
            uploaded it in an earlier session, and generating a new one
            would make that file worthless. */}
        <Button
          variant="primary"
          className="px-2 py-0.5 text-xs"
          disabled={busy || !info.fileName}
          onClick={() => void check()}
        >
          我已上传，验证
        </Button>
      </div>
      {msg && <MessageLine msg={msg} />}
    </div>
  );
}
