import type { Message, Tone } from "./messages";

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

// The connection test's reply grades itself with a leading mark (a reached
// service that answers oddly, or a rate limit, is a warning rather than a
// failure). The mark is part of the reply as the back end defines it; it is
// read here, once, where the reply becomes a message, and then not shown:
// the message's style says it.
const CONNECTION_MARKS: readonly [string, Tone][] = [
  ["✓", "success"],
  ["⚠", "warning"],
  ["✗", "error"],
];

/** A connection test's message, with the latency when the reply lacks it. */
export function connectionLine(r: {
  ok: boolean;
  message: string;
  latencyMs?: number;
}): Message {
  const ms = r.latencyMs ?? 0;
  const line =
    r.ok && ms > 0 && !r.message.includes("ms")
      ? `${r.message}（${ms}ms）`
      : r.message;
  const graded = CONNECTION_MARKS.find(([mark]) => line.startsWith(mark));
  if (!graded) return { tone: r.ok ? "success" : "error", text: line };
  // A mark may carry the emoji variation selector; it goes with the mark.
  const rest = line.slice(graded[0].length).replace(/^\uFE0F/u, "");
  return { tone: graded[1], text: rest.trimStart() };
}

/** A port typed into a field: a whole number from 1 to 65535, or null. */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}
