import { Banner } from "./Banner";
import type { Flash } from "./useFlash";

export function FlashLine({
  flash,
  className,
}: {
  flash: Flash;
  className?: string;
}) {
  return (
    <Banner
      msg={flash.msg}
      onClear={flash.clear}
      clearMs={flash.clearMs}
      className={className}
    />
  );
}
