// Lenient reading, for the two kinds of value whose shape nobody promises:
// what a model wrote (its reply object, passed on as parsed) and what an
// older version stored (JSON columns and settings read back as they were
// saved). A missing or mistyped member reads as empty, never as a crash.
//
// A command's own answer is never read here: pages read it as its type in
// api/types.ts, so a renamed member fails the type check instead of showing
// a zero. Lint allows this module only where such values are read.

import type { Json } from "../api/types";

type Obj = { readonly [key: string]: Json | undefined };

const obj = (v: Json | undefined): Obj =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? v : {};

const arr = (v: Json | undefined): Obj[] =>
  Array.isArray(v) ? v.map((e) => obj(e)) : [];

const str = (v: Json | undefined): string => (typeof v === "string" ? v : "");

const num = (v: Json | undefined): number =>
  typeof v === "number" && Number.isFinite(v) ? v : 0;

const texts = (v: Json | undefined): string[] =>
  Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : [];

// ---- What a model wrote ----

/** The parser model's review of a draft: scores of 0–100 and two lists. */
export interface ModelReview {
  score: number;
  facts: number;
  faq: number;
  quotable: number;
  brand: number;
  strengths: string[];
  fixes: string[];
}

export function readModelReview(v: Json): ModelReview {
  const r = obj(v);
  return {
    score: num(r.score),
    facts: num(r.facts),
    faq: num(r.faq),
    quotable: num(r.quotable),
    brand: num(r.brand),
    strengths: texts(r.strengths),
    fixes: texts(r.fixes),
  };
}

/** One quote of the parser model's brand portrait, with where it was said. */
export interface ModelQuote {
  quote: string;
  platform: string;
}

export interface ModelInsights {
  tags: (ModelQuote & { dimension: string; verdict: string })[];
  comparisons: ModelQuote[];
  misconceptions: (ModelQuote & { claim: string })[];
}

export function readModelInsights(v: Json): ModelInsights {
  const i = obj(v);
  const quote = (e: Obj): ModelQuote => ({
    quote: str(e.quote),
    platform: str(e.platform),
  });
  return {
    tags: arr(i.tags).map((t) => ({
      ...quote(t),
      dimension: str(t.dimension),
      verdict: str(t.verdict),
    })),
    comparisons: arr(i.comparisons).map(quote),
    misconceptions: arr(i.misconceptions).map((m) => ({
      ...quote(m),
      claim: str(m.claim),
    })),
  };
}

/** A statement of a platform that the fact check's judge found wrong. */
export interface ModelDiscrepancy {
  platform: string;
  question: string;
  claim: string;
  evidence: string;
  correction: string;
}

export function readModelDiscrepancies(v: Json): ModelDiscrepancy[] {
  return arr(v).map((d) => ({
    platform: str(d.platform),
    question: str(d.question),
    claim: str(d.claim),
    evidence: str(d.evidence),
    correction: str(d.correction),
  }));
}

/** The parser model's rating of one cited domain. */
export interface ModelAuthority {
  domain: string;
  /** "high", "medium" or "low" as asked; shown as written otherwise. */
  authority: string;
  reason: string;
}

export function readModelAuthority(v: Json): ModelAuthority[] {
  return arr(obj(v).scores).map((s) => ({
    domain: str(s.domain),
    authority: str(s.authority),
    reason: str(s.reason),
  }));
}

// ---- What we stored, perhaps in an older version ----

/** A stored answer's citation list: its addresses. */
export function readStoredCitations(v: Json): string[] {
  return texts(v);
}

/** What the stored judgement of an answer says beyond its figures. */
export interface StoredJudgement {
  /** The competitors it found, by name (older rows hold objects with a name). */
  competitors: string[];
  /** The judge's quote, "" without one. */
  evidence: string;
}

export function readStoredJudgement(v: Json): StoredJudgement {
  const d = obj(v);
  const competitors = Array.isArray(d.competitors) ? d.competitors : [];
  return {
    competitors: competitors
      .map((c) => (typeof c === "string" ? c : str(obj(c).name)))
      .filter(Boolean),
    evidence: str(d.evidence),
  };
}

/** The user's correction of a judgement, as set_manual_override stores it. */
export interface StoredOverride {
  mentioned: boolean;
  rank: number | null;
  sentiment: string;
  note: string;
}

/** Null when the answer has no correction. */
export function readStoredOverride(v: Json): StoredOverride | null {
  if (v === null || typeof v !== "object" || Array.isArray(v)) return null;
  const o = obj(v);
  return {
    mentioned: o.brand_mentioned === true,
    rank: typeof o.mention_rank === "number" ? o.mention_rank : null,
    sentiment: str(o.sentiment),
    note: str(o.note),
  };
}

/** The object set_manual_override stores for a correction. */
export function storedOverride(o: StoredOverride): Json {
  return {
    brand_mentioned: o.mentioned,
    mention_rank: o.rank,
    sentiment: o.sentiment,
    note: o.note,
  };
}

/** A stored judgement's aspect verdicts ("positive", "unknown" …) by aspect. */
export function readStoredAspects(v: Json): Record<string, string> {
  const a = obj(v);
  const out: Record<string, string> = {};
  for (const [k, verdict] of Object.entries(a))
    if (typeof verdict === "string") out[k] = verdict;
  return out;
}
