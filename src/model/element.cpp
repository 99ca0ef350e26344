#include "model/element.h"

namespace orvane::model {

// A report holds thousands of elements, each with some 150 members. Making, moving and destroying
// one inline every member's own step: left to itself the compiler calls out for each string.
[[gnu::flatten]] Element::Element() = default;
Element::Element(const Element&) = default;
[[gnu::flatten]] Element::Element(Element&&) noexcept = default;
Element& Element::operator=(const Element&) = default;
Element& Element::operator=(Element&&) noexcept = default;
[[gnu::flatten]] Element::~Element() = default;

}  // namespace orvane::model
