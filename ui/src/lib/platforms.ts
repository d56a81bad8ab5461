/** A catalog name up to its first full-width bracket: "豆包（火山方舟）" → "豆包". */
export function shortPlatformName(name: string): string {
  const i = name.indexOf("（");
  return i < 0 ? name : name.slice(0, i);
}

const TIER_LABELS: Readonly<Record<string, string>> = {
  T1: "T1 主力监测",
  T2: "T2",
  Parser: "解析模型",
  Experimental: "V1 待实测",
};

export function tierLabel(tier: string): string {
  return Object.hasOwn(TIER_LABELS, tier) ? TIER_LABELS[tier] : tier;
}

/** A connection test's line, with the latency when the line lacks it. */
export function connectionLine(r: {
  ok: boolean;
  message: string;
  latencyMs?: number;
}): string {
  const ms = r.latencyMs ?? 0;
  return r.ok && ms > 0 && !r.message.includes("ms")
    ? `${r.message}（${ms}ms）`
    : r.message;
}

/** A port typed into a field: a whole number from 1 to 65535, or null. */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}
