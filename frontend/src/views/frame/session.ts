// The designer's session belongs to one page at a time. Each page of the program asks for the same
// lock of its origin: the first holds it until it is closed or reloaded, a later one waits for it.
export const SESSION_LOCK = "orvane-designer-session";
// How long a page waits for the lock before it says that the designer is open elsewhere.
export const ELSEWHERE_AFTER_MS = 700;

export function holdDesigner(start: () => void, elsewhere: () => void, locks = (navigator as any).locks): void {
  if (!locks?.request) {
    start();
    return;
  }
  let held = false;
  const timer = setTimeout(() => {
    if (!held) elsewhere();
  }, ELSEWHERE_AFTER_MS);
  locks.request(SESSION_LOCK, () => {
    held = true;
    clearTimeout(timer);
    start();
    // Held for the page's whole life.
    return new Promise(() => {});
  }).catch(() => {
    if (!held) start();
  });
}
