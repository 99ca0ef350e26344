// The page's view of the program's bound operations, from the generated table (bound.ts).
import type { Bound } from "./bound";

export type BoundName = keyof Bound;

// The arguments and the answer of an operation; an operation the program does not bind (a stub
// the page falls back from) takes anything and answers anything.
export type Args<K extends string> = K extends BoundName ? Bound[K]["args"] : any[];
export type Answer<K extends string> = K extends BoundName ? Bound[K]["answer"] : any;

// What a scripted answer in a test may hold: any part of the real answer, each part of the
// program's type. A list or a record may be null, as the page reads it. A fake that answers
// something else (a path where the program answers a flag) does not type-check.
export type Fake<T> = T extends string | number | boolean | null | undefined
  ? T
  : T extends Array<infer U>
    ? Array<Fake<U>> | null
    : T extends object
      ? { [K in keyof T]?: Fake<T[K]> } | null
      : T;

// What the page may send: any part of a record (the service reads a missing key as its zero
// value, and null as nothing), each part of the program's type.
export type Sent<T> = T extends string | number | boolean | null | undefined
  ? T
  : T extends Array<infer U>
    ? Array<Sent<U>>
    : T extends object
      ? { [K in keyof T]?: Sent<T[K]> | null }
      : T;

// The arguments of a call, in order, each as the page may send it; null stands for the zero value
// of any argument but a record (an element or report of nothing is refused).
type SentArg<T> = T extends unknown[] ? Sent<T> | null : T extends object ? Sent<T> : Sent<T> | null;
export type SentArgs<A> = A extends unknown[] ? { [I in keyof A]: SentArg<A[I]> } : never;
