// Captured HTML made safe to render: one linear pass that reads the page as an HTML5 browser
// tokenises it and writes it out again in a form both renderers read the same way, bounding what
// either can be made to spend on it.
//
// - Tokenising follows HTML5: tags and their attributes in the states a browser uses (a quote
//   opens a value only where a value begins), comments, and the elements whose content is text up
//   to their own end tag (script, style, xmp, iframe, noembed, noframes; title and textarea;
//   plaintext to the end of the page). The text renderer knows none of those rules, so nothing
//   reaches it that it could read otherwise: tags are written anew (lower-case names, every
//   attribute value in double quotes, attributes that are no names dropped), text that holds
//   markup characters is escaped, scripts and frames are dropped with their content, xmp and
//   plaintext become pre.
// - Nesting deeper than the bounds loses its tags (the text stays, flattened into the level
//   above); a table whose tags are dropped takes its rows and cells with it.
// - What the page will cost to lay out is counted as it is written: text by its bytes, elements,
//   rows and cells at a price each, and everything twice over for every table it is nested in
//   (the text renderer lays a table's content out again for each table around it). Past the
//   work bound the tables are closed and no more tags are kept (the text goes on), and past twice
//   that, or past the size bound, the page is cut at a tag boundary.
// The web window says what was left out above the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

struct THtmlBounds {
  size_t Depth = 32;        // open elements of any kind
  size_t TableDepth = 6;    // tables inside tables (each doubles the cost of what they hold)
  size_t Work = 500000;     // layout work, in bytes of text at no depth (see the .cpp's prices)
  size_t Size = 512 << 10;  // bytes of the result
};

struct THtmlBounded {
  std::string Html;
  size_t Flattened = 0;  // elements whose tags were dropped for their depth
  size_t Dropped = 0;    // elements whose tags were dropped past the work bound
  bool Cut = false;      // the page was cut: longer than Size, or past twice the work bound
};

THtmlBounded BoundHtml(std::string_view html, const THtmlBounds& bounds = {});

}  // namespace tw
