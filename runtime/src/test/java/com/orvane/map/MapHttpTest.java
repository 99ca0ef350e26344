package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class MapHttpTest {
  @ParameterizedTest
  @CsvSource(delimiter = '|', nullValues = "OK", value = {
      "'  https://maps.example.org/wms  '| OK",
      "HTTPS://maps.example.org/wms| OK",
      "http://127.0.0.1:8080/geoserver| OK",
      "''| service URL is required",
      "ftp://maps.example.org/x| service URL must use http or https",
      "maps.example.org/wms| invalid service URL",
      "http://:8080/wms| invalid service URL",
      "https://ann:pw@maps.example.org/| service URL must not include credentials",
      "https://ann@maps.example.org/| service URL must not include credentials",
      "https://@maps.example.org/| service URL must not include credentials"})
  void checksServiceAddresses(String url, String expected) {
    assertEquals(expected, MapHttp.check(url));
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "https://h/wms?SERVICE=WMS&token=abc&LAYERS=a| https://h/wms?SERVICE=WMS&LAYERS=a",
      "https://h/x?Password=p&apiKey=k&key=1| https://h/x",
      "https://ann:pw@h/x?map=a| https://h/x?map=a",
      "https://h/plain| https://h/plain"})
  void dropsCredentialsFromLoggedAddresses(String url, String expected) {
    assertEquals(expected, MapHttp.withoutCredentials(url));
  }
}
