/**
 * Types that compare the back end's recorded answers (tests/golden/commands)
 * with the result types of the wrappers. `satisfies` alone lets two faults
 * through: a member typed optional may be missing from every recording, and
 * the elements of an array recorded empty are never compared. `Gaps` names
 * both, so that a handler that drops an optional member, once re-recorded,
 * fails the type check as a dropped required member does.
 */
import type { Json } from "./types";

/** The value a wrapper's promise resolves to. */
export type ResultOf<W> = W extends (...p: never[]) => Promise<infer R>
  ? R
  : never;

/**
 * The result as a recording shows it. A recording's declaration
 * (`x.d.json.ts` beside `x.json`, written with it by the back end's tests)
 * types every value as the literal it is, so a text member typed as a union
 * of texts takes only the texts the union names: a recorded "Brand" where
 * the type says `"brand" | "category"` fails. Arrays are compared as
 * read-only, which a recorded list and a literal in a test both are.
 */
export type Recorded<T> = T extends string | number | boolean | null
  ? T
  : T extends readonly (infer E)[]
    ? readonly Recorded<E>[]
    : T extends object
      ? { [K in keyof T]: Recorded<T[K]> }
      : T;

/** What `satisfies` compares a recording of wrapper `W` with. */
export type Answer<W> = Recorded<ResultOf<W>>;

// A recorded array is typed as the tuple of its elements, read here as the
// union of their shapes (an element without a member has no such key); an
// empty array has no elements. The helpers below read a recording through
// such unions.
type Elements<R> = R extends readonly (infer E)[] ? E : never;
type Values<R> = R extends readonly unknown[]
  ? never
  : R extends object
    ? R[keyof R]
    : never;
type MemberOf<R, K extends PropertyKey> = R extends readonly unknown[]
  ? never
  : R extends object
    ? K extends keyof R
      ? R[K]
      : never
    : never;
type Present<M> = Exclude<M, undefined>;
type NotNull<M> = Exclude<M, null | undefined>;

/** Free-form members (`Json`, `unknown`) hold whatever the back end wrote. */
type FreeForm<T> = [unknown] extends [T]
  ? true
  : [Json] extends [T]
    ? true
    : false;

/**
 * The places where the recordings `R` of an answer do not show its type `T`
 * in full, as paths: "answer.allowPaths[] is recorded empty",
 * "answer.provider is never recorded". `never` when the recordings hold
 * every optional member at least once, every array and map with at least
 * one element, and every value typed `X | null` at least once as an `X`.
 */
export type Gaps<T, R> = MemberGaps<{ answer: T }, "answer", R, "answer">;

type ValueGaps<T, R, P extends string> =
  FreeForm<T> extends true
    ? never
    : T extends readonly (infer E)[]
      ? [Elements<R>] extends [never]
        ? `${P}[] is recorded empty`
        : ValueGaps<E, Elements<R>, `${P}[]`>
      : T extends object
        ? string extends keyof T
          ? [Values<R>] extends [never]
            ? `${P}{} is recorded empty`
            : ValueGaps<T[string], Values<R>, `${P}{}`>
          : {
              [K in keyof T & string]-?: MemberGaps<
                T,
                K,
                MemberOf<R, K>,
                `${P}.${K}`
              >;
            }[keyof T & string]
        : never;

type MemberGaps<T, K extends keyof T, M, P extends string> =
  FreeForm<T[K]> extends true
    ? never
    : [Present<M>] extends [never]
      ? // A required member missing is `satisfies`' finding.
        object extends Pick<T, K>
        ? `${P} is never recorded`
        : never
      : [NotNull<M>] extends [never]
        ? [NotNull<T[K]>] extends [never]
          ? never
          : `${P} is recorded only as null`
        : ValueGaps<NotNull<T[K]>, NotNull<M>, P>;

/**
 * Holds only a table whose every entry is `never`: a gap found in any
 * recording is reported with the wrapper's name and the gap's path.
 */
export type NoGaps<G extends { [W in keyof G]: never }> = G;

/**
 * The shapes of an answer that no recording shows: each member of its union
 * (a short form beside the long one, null beside an object, the bare domain
 * of a site without a file) needs a recording of its own, or a page never
 * meets that form in its tests and reads members it does not have. A
 * recording shows a shape when it fits that shape alone: a long form with
 * `samples: 4` does not show the short form typed `samples: 0`. A boolean is
 * one shape, and so is a free-form answer.
 */
export type ShapeGaps<T, R> = [T] extends [boolean]
  ? never
  : FreeForm<T> extends true
    ? never
    : EachShapeGap<T, R>;

type EachShapeGap<T, R> = T extends unknown
  ? [Extract<R, Recorded<T>>] extends [never]
    ? `answer shape ${ShapeName<T>} is never recorded`
    : never
  : never;

type ShapeName<T> = T extends null
  ? "null"
  : T extends readonly unknown[]
    ? "[…]"
    : T extends object
      ? `{${Extract<keyof T, string>}, …}`
      : `${T & (string | number | boolean)}`;
