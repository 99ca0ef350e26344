package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

import org.junit.jupiter.api.Test;

import net.sf.jasperreports.crosstabs.design.JRDesignCrosstab;
import net.sf.jasperreports.engine.design.JRDesignBand;
import net.sf.jasperreports.engine.design.JRDesignStyle;
import net.sf.jasperreports.engine.design.JRDesignTextField;
import net.sf.jasperreports.engine.design.JasperDesign;

class DesignClassWarmUpTest {
  @Test
  void walksTheDesignGraphOnEveryThreadAndEnds() throws Exception {
    Set<Class<?>> walked = ConcurrentHashMap.newKeySet();
    for (Thread t : DesignClassWarmUp.start(JasperDesign.class, 3, walked)) {
      t.join(60_000);
      assertFalse(t.isAlive(), t.getName() + " still runs");
    }
    // Member types, and the element kinds the reader finds only through the subtypes its
    // annotations name.
    for (Class<?> c : new Class<?>[] {JasperDesign.class, JRDesignBand.class, JRDesignStyle.class,
        JRDesignTextField.class, JRDesignCrosstab.class}) {
      assertTrue(walked.contains(c), c.getName());
    }
    for (Class<?> c : walked) {
      assertTrue(c.getName().startsWith("net.sf.jasperreports."), c.getName());
    }
  }
}
