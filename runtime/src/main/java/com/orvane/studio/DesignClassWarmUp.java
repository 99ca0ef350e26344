package com.orvane.studio;

import java.lang.annotation.Annotation;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.GenericArrayType;
import java.lang.reflect.Method;
import java.lang.reflect.ParameterizedType;
import java.lang.reflect.Type;
import java.lang.reflect.WildcardType;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.LockSupport;

import com.fasterxml.jackson.annotation.JsonSubTypes;
import com.fasterxml.jackson.databind.annotation.JsonDeserialize;

/**
 * Reads the annotations of the report design classes on a few threads at once, so the JRXML
 * reader's set-up, which reads them one class after another, finds them parsed already.
 *
 * <p>The JVM keeps what it reads (a class's members, the annotations of the class, its fields and
 * methods, and the classes that implement the annotation types) for every later caller, so the
 * reader gets the same annotations; this only moves the work earlier and spreads it over more
 * cores. Nothing here creates a design object or changes what the reader builds.
 */
final class DesignClassWarmUp {
  private static final String PREFIX = "net.sf.jasperreports.";

  private final Set<Class<?>> seen;
  private final ConcurrentLinkedQueue<Class<?>> queue = new ConcurrentLinkedQueue<>();
  private final AtomicInteger pending = new AtomicInteger();

  private DesignClassWarmUp(Set<Class<?>> seen) {
    this.seen = seen;
  }

  /**
   * Starts {@code threads} daemon threads that walk the library's classes reachable from
   * {@code root} (its supertypes, member types and the types its annotations name instead) into
   * {@code walked}; each thread ends when the walk is done.
   */
  static List<Thread> start(Class<?> root, int threads, Set<Class<?>> walked) {
    DesignClassWarmUp w = new DesignClassWarmUp(walked);
    w.offer(root);
    List<Thread> started = new ArrayList<>();
    for (int i = 0; i < threads; i++) {
      Thread t = new Thread(w::work, "design-class-warm-up-" + i);
      t.setDaemon(true);
      t.start();
      started.add(t);
    }
    return started;
  }

  private void work() {
    try {
      while (true) {
        Class<?> c = queue.poll();
        if (c == null) {
          if (pending.get() == 0) {
            return;
          }
          // another thread is reading a class that may name more
          LockSupport.parkNanos(100_000);
          continue;
        }
        try {
          visit(c);
        } catch (Throwable e) {
          // a class that cannot be read here fails the same way in the reader, which reports it
        } finally {
          pending.decrementAndGet();
        }
      }
    } catch (Throwable e) {
      // nothing depends on this thread
    }
  }

  private void visit(Class<?> c) {
    follow(c.getDeclaredAnnotations());
    offer(c.getSuperclass());
    for (Class<?> i : c.getInterfaces()) {
      offer(i);
    }
    for (Field f : c.getDeclaredFields()) {
      follow(f.getDeclaredAnnotations());
      offer(f.getGenericType());
    }
    for (Constructor<?> k : c.getDeclaredConstructors()) {
      k.getDeclaredAnnotations();
      k.getParameterAnnotations();
    }
    for (Method m : c.getDeclaredMethods()) {
      follow(m.getDeclaredAnnotations());
      m.getParameterAnnotations();
      offer(m.getGenericReturnType());
      for (Type p : m.getGenericParameterTypes()) {
        offer(p);
      }
    }
  }

  /** The classes the reader reads instead of a declared type: subtypes and concrete types. */
  private void follow(Annotation[] annotations) {
    for (Annotation a : annotations) {
      if (a instanceof JsonSubTypes sub) {
        for (JsonSubTypes.Type t : sub.value()) {
          offer(t.value());
        }
      } else if (a instanceof JsonDeserialize d) {
        offer(d.as());
        offer(d.contentAs());
        offer(d.keyAs());
      }
    }
  }

  private void offer(Type t) {
    if (t instanceof Class<?> c) {
      while (c.isArray()) {
        c = c.getComponentType();
      }
      if (c.getName().startsWith(PREFIX) && seen.add(c)) {
        pending.incrementAndGet();
        queue.add(c);
      }
    } else if (t instanceof ParameterizedType p) {
      offer(p.getRawType());
      for (Type a : p.getActualTypeArguments()) {
        offer(a);
      }
    } else if (t instanceof GenericArrayType g) {
      offer(g.getGenericComponentType());
    } else if (t instanceof WildcardType w) {
      for (Type u : w.getUpperBounds()) {
        offer(u);
      }
    }
  }
}
