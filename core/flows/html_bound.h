// Captured HTML made safe to render: one linear pass that keeps the page as it is written but
// bounds what a renderer can be made to spend on it. Elements nested deeper than the bounds lose
// their tags (their text stays, flattened into the level above), and a page longer than the size
// bound is cut at a tag boundary. The web window hands only the bounded text to its renderers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

struct THtmlBounds {
  size_t Depth = 32;      // open elements of any kind
  size_t TableDepth = 6;  // tables inside tables (laid out in time exponential in this depth)
  size_t Size = 4 << 20;  // bytes of the result
};

struct THtmlBounded {
  std::string Html;
  size_t Flattened = 0;  // elements whose tags were dropped for their depth
  bool Cut = false;      // the page was longer than Size
};

THtmlBounded BoundHtml(std::string_view html, const THtmlBounds& bounds = {});

}  // namespace tw
