// The host's script runtime (/__orvane/runtime.js) puts `window.orvane` on the page: the gtk
// host posts to its script message handler, the browser host sends token-carrying POSTs and
// reads an event stream. Both offer the same calls, so the page talks to that object only.
export interface HostRuntime {
  host: string;
  windowName: string;
  call(id: number, args: unknown[]): Promise<unknown>;
  emit(event: string, data?: unknown): Promise<unknown>;
  closeWindow(name?: string): Promise<unknown>;
  on(event: string, fn: (data: unknown) => void): () => void;
  off(event: string, fn: (data: unknown) => void): void;
  ready: Promise<void>;
}

declare global {
  interface Window {
    orvane?: HostRuntime;
  }
}

export interface Transport {
  call(id: number, args: unknown[]): Promise<unknown>;
  emit(event: string, data?: unknown): Promise<void>;
  on(event: string, fn: (data: unknown) => void): () => void;
  ready(): Promise<void>;
  closeWindow(): Promise<void>;
}

const missing = () => new Error("window runtime unavailable: the page is not served by the program");

export function hostTransport(): Transport {
  const rt = () => window.orvane;
  return {
    call: (id, args) => {
      const r = rt();
      return r ? r.call(id, args) : Promise.reject(missing());
    },
    emit: async (event, data) => {
      const r = rt();
      if (!r) throw missing();
      await r.emit(event, data);
    },
    on: (event, fn) => {
      const r = rt();
      return r ? r.on(event, fn) : () => {};
    },
    ready: () => rt()?.ready ?? Promise.reject(missing()),
    closeWindow: async () => {
      await rt()?.closeWindow();
    },
  };
}

let current: Transport | null = null;

export function transport(): Transport {
  if (!current) current = hostTransport();
  return current;
}

// Tests put a scripted transport in place of the host's.
export function setTransport(t: Transport | null): void {
  current = t;
}
