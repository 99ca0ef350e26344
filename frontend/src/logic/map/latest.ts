// One catalogue request at a time per view: a newer change cancels the pending timer, and only the
// latest request's answer, error and end of loading reach the view.
export interface LatestHandlers<T> {
  start: () => void;
  answer: (value: T) => void;
  error: (message: string) => void;
  end: () => void;
}

export class LatestRequest<T> {
  private counter = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  // Drops the pending request and every answer still on its way.
  cancel(): void {
    this.counter++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  schedule(delay: number, send: () => Promise<T>, on: LatestHandlers<T>): void {
    this.cancel();
    const n = this.counter;
    const go = () => {
      this.timer = null;
      if (n !== this.counter) return;
      on.start();
      send().then(
        (v) => {
          if (n === this.counter) on.answer(v);
        },
        (e) => {
          if (n === this.counter) on.error(String((e as Error)?.message ?? e));
        },
      ).finally(() => {
        if (n === this.counter) on.end();
      });
    };
    if (delay > 0) this.timer = setTimeout(go, delay);
    else go();
  }
}
