package com.orvane.studio;

import java.io.File;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.jar.JarFile;
import java.util.zip.ZipFile;

/**
 * Opens the class path's jars on a few threads at once, largest first.
 *
 * <p>The first lookup of a resource that no jar holds (the library's properties and extension
 * files, service files) opens every jar on the class path, one after another, and reading the
 * index of the largest driver jars alone takes tens of milliseconds. The JDK keeps one index per
 * open file and shares it between everyone who opens the same file, so the class loader's own
 * opening finds it read. The jars opened here stay open while the process runs; opening one
 * that fails is left to the class loader, which reports it as it would.
 */
final class JarWarmUp {
  private final List<Thread> threads = new ArrayList<>();
  private final List<JarFile> open = new ArrayList<>();

  private JarWarmUp() {}

  /** Starts {@code count} daemon threads over the jars of {@code classPath}. */
  static JarWarmUp start(String classPath, int count) {
    List<File> jars = new ArrayList<>();
    for (String entry : classPath.split(File.pathSeparator)) {
      if (entry.endsWith(".jar")) {
        jars.add(new File(entry));
      }
    }
    jars.sort(Comparator.comparingLong(File::length).reversed());
    ConcurrentLinkedQueue<File> queue = new ConcurrentLinkedQueue<>(jars);
    JarWarmUp w = new JarWarmUp();
    for (int i = 0; i < count; i++) {
      Thread t = new Thread(() -> w.openAll(queue), "jar-warm-up-" + i);
      t.setDaemon(true);
      w.threads.add(t);
      t.start();
    }
    return w;
  }

  private void openAll(ConcurrentLinkedQueue<File> queue) {
    File f;
    while ((f = queue.poll()) != null) {
      try {
        // As the class loader opens it: verified, read only, the running Java's version entries.
        JarFile jar = new JarFile(f, true, ZipFile.OPEN_READ, JarFile.runtimeVersion());
        jar.isMultiRelease();
        synchronized (open) {
          open.add(jar);
        }
      } catch (Exception e) {
        // left to the class loader
      }
    }
  }

  /** Waits until every jar has been opened. */
  void await() {
    for (Thread t : threads) {
      try {
        t.join();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        return;
      }
    }
  }

  /** The jars opened so far. */
  int openCount() {
    synchronized (open) {
      return open.size();
    }
  }
}
