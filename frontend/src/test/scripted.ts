import { IDS, type Operation } from "../bridge/ids";
import { setTransport, type Transport } from "../bridge/transport";
import type { Answer, Fake } from "../bridge/types";

// A scripted answer has the program's type of the answer (see Fake): a fake that drifts from
// what the program answers fails the type check.
export type Handlers = { [K in Operation]?: (...args: any[]) => Fake<Answer<K>> | Promise<Fake<Answer<K>>> };

// A bridge whose answers the test scripts by operation name; records calls and emitted events.
export function scriptedBridge(handlers: Handlers) {
  const byId = new Map<number, Operation>(Object.entries(IDS).map(([n, id]) => [id, n as Operation]));
  const calls: { name: Operation; args: unknown[] }[] = [];
  const emitted: { event: string; data: unknown }[] = [];
  const listeners = new Map<string, ((d: unknown) => void)[]>();
  const t: Transport = {
    call: async (id, args) => {
      const name = byId.get(id);
      if (!name) throw new Error("unknown bound operation " + id);
      calls.push({ name, args });
      const h = handlers[name] as ((...a: unknown[]) => unknown) | undefined;
      if (!h) throw new Error("unknown bound operation " + id);
      return h(...args);
    },
    emit: async (event, data) => {
      emitted.push({ event, data });
    },
    on: (event, fn) => {
      const list = listeners.get(event) ?? [];
      list.push(fn);
      listeners.set(event, list);
      return () => listeners.set(event, (listeners.get(event) ?? []).filter((f) => f !== fn));
    },
    ready: () => Promise.resolve(),
    closeWindow: async () => {},
  };
  setTransport(t);
  const fire = (event: string, data?: unknown) => (listeners.get(event) ?? []).slice().forEach((f) => f(data));
  return { calls, emitted, fire, names: () => calls.map((c) => c.name) };
}

export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
