package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.File;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class JarWarmUpTest {
  @TempDir
  Path dir;

  private Path jar(String name) throws Exception {
    Path p = dir.resolve(name);
    try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(p))) {
      out.putNextEntry(new JarEntry("a/b.txt"));
      out.write("x".getBytes());
      out.closeEntry();
    }
    return p;
  }

  @Test
  void opensTheJarsAndLeavesTheRestToTheClassLoader() throws Exception {
    Path good = jar("good.jar");
    Path other = jar("other.jar");
    Path broken = dir.resolve("broken.jar");
    try (OutputStream out = Files.newOutputStream(broken)) {
      out.write("not a zip file".getBytes());
    }
    Path folder = Files.createDirectory(dir.resolve("classes"));
    String classPath = String.join(File.pathSeparator,
        List.of(folder.toString(), good.toString(), dir.resolve("missing.jar").toString(), broken.toString(), other.toString()));

    JarWarmUp w = JarWarmUp.start(classPath, 2);
    w.await();
    assertEquals(2, w.openCount());
    // No jars, no threads that could wait
    JarWarmUp none = JarWarmUp.start("", 3);
    none.await();
    assertEquals(0, none.openCount());
  }
}
