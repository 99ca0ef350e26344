package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

class ConnectionsTest {
  @AfterEach
  void forget() {
    Connections.closeAll();
  }

  private static Connection fake(List<String> events, String name) {
    return (Connection) Proxy.newProxyInstance(ConnectionsTest.class.getClassLoader(),
        new Class<?>[] {Connection.class}, (proxy, method, args) -> {
          if (method.getName().equals("close")) {
            events.add("closed " + name);
          }
          return null;
        });
  }

  @Test
  void oneConnectionPerKeyOpenedWhenFirstAskedClosedAtTheEnd() {
    List<String> events = new ArrayList<>();
    Connection geo = fake(events, "geo");
    Connections.Opener opener = () -> {
      events.add("opened geo");
      return geo;
    };
    Connections.Opener broken = () -> {
      events.add("tried broken");
      throw new SQLException("no route to host");
    };
    Connections.install(Map.of("geo-id", opener, "broken", broken), c -> {
      try {
        c.close();
      } catch (SQLException e) {
        throw new AssertionError(e);
      }
    });
    assertEquals(List.of(), events);
    assertSame(geo, Connections.get("geo-id", "Map \"Regions\"", "Tour PostGIS", null));
    assertSame(geo, Connections.get(" geo-id ", "Chart \"Sales\"", "", Map.of()));
    assertEquals(List.of("opened geo"), events);

    // A failed open is reported for each element that asks, and tried once.
    for (String owner : new String[] {"Chart \"A\"", "List \"B\""}) {
      Connections.Unavailable failed = assertThrows(Connections.Unavailable.class,
          () -> Connections.get("broken", owner, "Old DB", null));
      assertEquals(owner + ": connection \"Old DB\": no route to host", failed.getMessage());
    }
    assertEquals(List.of("opened geo", "tried broken"), events);

    // A key the run does not have is never answered by another connection.
    Connections.Unavailable missing = assertThrows(Connections.Unavailable.class,
        () -> Connections.get("sales-id", "Map \"Regions\"", "Sales", Map.of("orvane.connection.other", geo)));
    assertEquals("Map \"Regions\": connection \"Sales\" is not supplied to this run", missing.getMessage());
    // A caller supplies one as a parameter.
    Connection sales = fake(events, "sales");
    assertSame(sales, Connections.get("sales-id", "Map \"Regions\"", "Sales", Map.of("orvane.connection.sales-id", sales)));

    Connections.closeAll();
    assertEquals(List.of("opened geo", "tried broken", "closed geo"), events);
    assertThrows(Connections.Unavailable.class, () -> Connections.get("geo-id", "Map \"Regions\"", "Tour PostGIS", null));
  }
}
