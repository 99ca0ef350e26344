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
      "https://@maps.example.org/| service URL must not include credentials",
      // Intranet servers stay reachable; link-local, metadata and unspecified addresses and hosts
      // written as numbers never are.
      "http://10.0.0.5/wms| OK",
      "http://[::1]:8080/wms| OK",
      "http://169.254.169.254/latest/| the service address 169.254.169.254 is link-local, where maps never go",
      "http://[::ffff:169.254.169.254]/| the service address [::ffff:169.254.169.254] is link-local, where maps never go",
      "http://[fd00:ec2::254]/| the service address [fd00:ec2::254] is a cloud metadata address, where maps never go",
      "http://100.100.100.200/| the service address 100.100.100.200 is a cloud metadata address, where maps never go",
      "http://METADATA.google.internal./| the service address names a cloud metadata service, which maps never use",
      "http://0.0.0.0:8080/| the service address 0.0.0.0 is unspecified, where maps never go",
      "http://[::]/| the service address [::] is unspecified, where maps never go",
      "http://2130706433/| the service address is written as a number; write the host as a name or as four decimal parts",
      "http://0177.0.0.1/| the service address is written as a number; write the host as a name or as four decimal parts",
      "http://0x7f.1:80/| the service address is written as a number; write the host as a name or as four decimal parts",
      "http://127.1/| the service address is written as a number; write the host as a name or as four decimal parts"})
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
