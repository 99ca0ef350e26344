package com.orvane.map;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class CrsTest {
  // Geographic or projected, and the unit, as the EPSG registry defines each code.
  @ParameterizedTest
  @CsvSource({"4267, true, 1", "4230, true, 1", "4301, true, 1", "4284, true, 1", "27700, false, 1",
      "2264, false, 0.3048006096", "32632, false, 1", "900913, false, 1"})
  void systemsComeFromTheRegistry(int code, boolean geographic, double metresPerUnit) {
    Crs c = Crs.of(code);
    assertEquals(geographic, c.geographic, "EPSG:" + code);
    assertEquals(metresPerUnit, Geo.metresPerUnit(code), 1e-9, "EPSG:" + code);
    assertNull(Crs.of(999999));
  }

  @Test
  void webMercatorEndsAtItsLastLatitude() {
    double[] pole = {10, 89.9};
    Geo.mover(4326, 3857).move(pole);
    assertEquals(Geo.MERCATOR_MAX, pole[1], 1);
    double[] back = {pole[0], pole[1]};
    Geo.mover(3857, 4258).move(back);
    assertEquals(85.0511, back[1], 1e-4);
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "GEOGCS[\"NAD27\",DATUM[\"North_American_Datum_1927\",SPHEROID[\"Clarke 1866\",6378206.4,294.9786982138982]],"
          + "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]] | true | NAD27 | 1 | 0",
      "PROJCS[\"NC ftUS\",GEOGCS[\"NAD83\",DATUM[\"D\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],UNIT[\"degree\",0.01745]],"
          + "PROJECTION[\"Lambert_Conformal_Conic_2SP\"],PARAMETER[\"false_easting\",2000000],"
          + "UNIT[\"US survey foot\",0.3048006096012192],AUTHORITY[\"EPSG\",\"2264\"]] | false | NC ftUS | 0.3048006096012192 | 2264",
      "PROJCRS[\"grid \"\"A\"\"\",BASEGEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,298.257223563]]],"
          + "CONVERSION[\"c\",METHOD[\"Transverse Mercator\"],PARAMETER[\"False easting\",500000,LENGTHUNIT[\"metre\",1]]],"
          + "CS[Cartesian,2],AXIS[\"(E)\",east,LENGTHUNIT[\"foot\",0.3048]],AXIS[\"(N)\",north,LENGTHUNIT[\"foot\",0.3048]]]"
          + " | false | grid \"A\" | 0.3048 | 0",
      "COMPD_CS[\"with heights\",GEOGCS[\"ETRS89\",DATUM[\"E\",SPHEROID[\"GRS 1980\",6378137,298.257222101]],"
          + "AUTHORITY[\"EPSG\",\"4258\"]],VERT_CS[\"h\",VERT_DATUM[\"v\",2005]]] | true | ETRS89 | 1 | 4258"})
  void readsWhatAWktDefinitionSaysOfItself(String wkt, boolean geographic, String name, double unit, int epsg) {
    Crs.Wkt.Summary s = Crs.Wkt.summary(wkt);
    assertEquals(new Crs.Wkt.Summary(geographic, name, unit, epsg), s);
  }

  @Test
  void textThatIsNoSystemIsNone() {
    for (String t : new String[] {"undefined", "GEOCCS[\"x\",DATUM[\"d\"]]", "PROJCS[\"x\",", "PROJCS[\"x\"]]", ""}) {
      assertNull(Crs.Wkt.summary(t), t);
    }
    assertNull(Crs.defined("NONE", 7, "undefined"));
  }
}
