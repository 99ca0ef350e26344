package com.orvane.studio;

/**
 * A step of a run's set-up that needs nothing of the request, started at once on a thread of its
 * own; the code that needs it waits for it with {@link #await}. A failure is left to that code,
 * which does the work again and reports what fails.
 */
final class BackgroundStep {
  interface Work {
    void run() throws Exception;
  }

  private volatile Thread thread;

  void start(String name, Work work) {
    Thread t = new Thread(() -> {
      try {
        work.run();
      } catch (Throwable e) {
        // done again, and reported, where it is needed
      }
    }, name);
    t.setDaemon(true);
    thread = t;
    t.start();
  }

  /** Waits for the step when one was started and has not been waited for yet. */
  void await() {
    Thread t = thread;
    if (t == null) {
      return;
    }
    try {
      t.join();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    thread = null;
  }
}
