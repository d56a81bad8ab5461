// Lenient readers for command results that the pages show as they come:
// a missing or mistyped member reads as empty, never as a crash.

export type Obj = Record<string, unknown>;

export const obj = (v: unknown): Obj =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Obj) : {};

export const arr = (v: unknown): Obj[] => (Array.isArray(v) ? v.map(obj) : []);

export const str = (v: unknown): string => (typeof v === "string" ? v : "");

export const num = (v: unknown): number =>
  typeof v === "number" && Number.isFinite(v) ? v : 0;
