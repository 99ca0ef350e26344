package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import java.util.Map;

import org.junit.jupiter.api.Test;

import com.fasterxml.jackson.databind.ObjectMapper;

class ParameterValuesTest {
  @Test
  void multipleSelectionAsListOrCommaText() throws Exception {
    var params = new ObjectMapper().readTree("""
        {"listed": {"type": "Collection", "value": ["Smith, John", " Doe ", ""]},
         "text": {"type": "Collection", "value": "a, b,,c"},
         "empty": {"type": "Collection", "value": []}}""");
    Map<String, Object> got = ParameterValues.convert(null, params);
    assertEquals(List.of("Smith, John", "Doe"), got.get("listed"));
    assertEquals(List.of("a", "b", "c"), got.get("text"));
    assertEquals(List.of(), got.get("empty"));
  }
}
