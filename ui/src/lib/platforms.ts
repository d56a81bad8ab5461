import { CONNECTION_MARKS } from "../api/errors";
import type { ConnectionTest } from "../api/types";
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

// The connection test's answer says success in "ok"; a failure's grade (a
// reached service that answers oddly, or a rate limit, is a warning rather
// than an error) exists only as the mark that begins its message, one of the
// back end's shared texts. It is read here, once, where the answer becomes a
// message, and then not shown: the message's tone says it.
const CONNECTION_TONES: readonly [string, Tone][] = [
  [CONNECTION_MARKS.ok, "success"],
  [CONNECTION_MARKS.warning, "warning"],
  [CONNECTION_MARKS.failed, "error"],
];

/** A connection test's message, with the latency when the reply lacks it. */
export function connectionLine(r: ConnectionTest): Message {
  const ms = r.latencyMs;
  const line =
    r.ok && ms > 0 && !r.message.includes("ms")
      ? `${r.message}（${ms}ms）`
      : r.message;
  const graded = CONNECTION_TONES.find(([mark]) => line.startsWith(mark));
  const tone: Tone = r.ok
    ? "success"
    : graded?.[1] === "warning"
      ? "warning"
      : "error";
  if (!graded) return { tone, text: line };
  // A mark may carry the emoji variation selector; it goes with the mark.
  const rest = line.slice(graded[0].length).replace(/^\uFE0F/u, "");
  return { tone, text: rest.trimStart() };
}

/** A port typed into a field: a whole number from 1 to 65535, or null. */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}
