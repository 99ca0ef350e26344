// Walks of XML trees read from outside, without recursion: a document of 100,000 nested
// elements is walked like a flat one. Header only, for the modules that link pugixml.
#pragma once

#include <pugixml.hpp>

namespace orvane::depth {

// Visits every descendant of root in document order; visit(node, level) gets level 1 for a
// child of root and returns false to pass over the node's descendants.
template <class Visit>
void WalkXML(const pugi::xml_node& root, Visit&& visit) {
  pugi::xml_node n = root.first_child();
  int level = 1;
  while (n && n != root) {
    if (visit(n, level) && n.first_child()) {
      n = n.first_child();
      ++level;
      continue;
    }
    while (n != root && !n.next_sibling()) {
      n = n.parent();
      --level;
    }
    if (n == root) break;
    n = n.next_sibling();
  }
}

// Levels of elements below root (a child element is 1); the count stops at limit + 1.
inline int XMLDepth(const pugi::xml_node& root, int limit) {
  int deepest = 0;
  WalkXML(root, [&](const pugi::xml_node& n, int level) {
    if (n.type() != pugi::node_element) return false;
    if (level > deepest) deepest = level;
    return deepest <= limit;
  });
  return deepest > limit ? limit + 1 : deepest;
}

}  // namespace orvane::depth
