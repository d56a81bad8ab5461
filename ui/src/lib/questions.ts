import type { Question, QuestionType } from "../api";

export const QUESTION_TYPES: readonly QuestionType[] = [
  "category",
  "brand",
  "competitor",
];

/** The stored group of questions that are in no group. */
export const UNGROUPED = "general";

/** Longest group name the back end keeps, in characters (code points). */
export const GROUP_NAME_MAX_CHARS = 24;

/** A group name as the back end stores it: trimmed and cut to its first 24 characters. */
export function storedGroupName(name: string): string {
  return Array.from(name.trim()).slice(0, GROUP_NAME_MAX_CHARS).join("");
}

export type TypeFilter = "all" | QuestionType;
/** "none" selects the ungrouped questions. */
export type GroupFilter = "all" | "none" | string;

export interface PoolFilter {
  type: TypeFilter;
  group: GroupFilter;
  pausedOnly: boolean;
}

export function filterQuestions(
  questions: readonly Question[],
  f: PoolFilter,
): Question[] {
  return questions.filter(
    (q) =>
      (f.type === "all" || q.questionType === f.type) &&
      (f.group === "all" ||
        (f.group === "none" ? q.group === UNGROUPED : q.group === f.group)) &&
      (!f.pausedOnly || !q.enabled),
  );
}

export function countBy<K extends string>(
  questions: readonly Question[],
  key: (q: Question) => K,
): Record<string, number> {
  const out: Record<string, number> = {};
  for (const q of questions) out[key(q)] = (out[key(q)] ?? 0) + 1;
  return out;
}

export const GENERATE_MAX_PER_TYPE = 15;

export const DEFAULT_GENERATE_COUNTS: Readonly<Record<QuestionType, number>> = {
  category: 8,
  brand: 4,
  competitor: 3,
};

/** A typed count, held to 0–15; anything that is no number counts as 0. */
export function clampCount(value: string | number): number {
  const n = Math.trunc(Number(value));
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(n, GENERATE_MAX_PER_TYPE);
}
