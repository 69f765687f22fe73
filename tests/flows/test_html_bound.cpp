// Captured HTML bounded before it is rendered: depth, nested tables and size.
#include <gtest/gtest.h>

#include "core/flows/html_bound.h"

namespace tw::test {
namespace {

std::string Repeat(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(HtmlBound, OrdinaryPagesPassUnchanged) {
  const char* pages[] = {
      "<html><head><title>a < b</title><meta charset=utf-8></head><body><p>x<br/>y</p></body>"
      "</html>",
      "<a href='x>y' title=\"it's\">link</a><img src=a.png alt=\">\">",
      "<script>if (a<b && c>d) document.write('</p>')</script><style>p>b{}</style>",
      "<!DOCTYPE html><?xml version=\"1.0\"?><p>x",
  };
  for (const char* page : pages) {
    THtmlBounded b = BoundHtml(page);
    EXPECT_EQ(b.Html, page);
    EXPECT_EQ(b.Flattened, 0u) << page;
    EXPECT_FALSE(b.Cut);
  }
  // End tags left out are written where the page implies them, so that the renderer nests the
  // page as it was counted here.
  EXPECT_EQ(BoundHtml("<table><tr><td>1<td>2<tr><td>3</table>").Html,
            "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>");
  EXPECT_EQ(BoundHtml("<ul><li>one<li>two<ul><li>in</ul></ul><dl><dt>t<dd>d</dl>").Html,
            "<ul><li>one</li><li>two<ul><li>in</li></ul></li></ul><dl><dt>t</dt><dd>d</dd></dl>");
  // Comments go; a lone '<' becomes text; a tag cut off by the end of the data goes.
  EXPECT_EQ(BoundHtml("a<!-- x<table> -->b < c<p class='unfinished").Html, "ab &lt; c");
}

TEST(HtmlBound, DeepNestingIsFlattenedKeepingTheText) {
  struct TCase {
    const char* Name;
    std::string Html;
    size_t Depth;  // open elements in the result
  } cases[] = {
      {"tables", Repeat("<table><tr><td>", 3000) + "deep" + Repeat("</td></tr></table>", 3000),
       6 * 3},
      {"tables without end tags", Repeat("<table><tr><td>x", 100) + "deep", 6 * 3},
      {"lists", Repeat("<ul><li>", 3000) + "deep" + Repeat("</li></ul>", 3000), 32},
      {"divs never closed", Repeat("<div>", 100000) + "deep", 32},
  };
  for (const TCase& c : cases) {
    THtmlBounded b = BoundHtml(c.Html);
    EXPECT_GT(b.Flattened, 0u) << c.Name;
    EXPECT_NE(b.Html.find("deep"), std::string::npos) << c.Name;
    // Walk the result: it never nests deeper than the bound.
    size_t depth = 0, deepest = 0;
    for (size_t i = 0; i + 1 < b.Html.size(); ++i) {
      if (b.Html[i] != '<') continue;
      if (b.Html[i + 1] == '/') {
        ASSERT_GT(depth, 0u) << c.Name;
        --depth;
      } else {
        deepest = std::max(deepest, ++depth);
      }
    }
    EXPECT_EQ(deepest, c.Depth) << c.Name;
  }
  // Siblings do not add up to depth.
  THtmlBounded wide = BoundHtml(Repeat("<table><tr><td><p>x</td></tr></table>", 1000));
  EXPECT_EQ(wide.Flattened, 0u);
}

TEST(HtmlBound, ALongPageIsCutAtATagBoundary) {
  THtmlBounds bounds;
  bounds.Size = 1000;
  THtmlBounded b = BoundHtml(Repeat("<p class=\"para\">text</p>", 100), bounds);
  EXPECT_TRUE(b.Cut);
  EXPECT_LE(b.Html.size(), 1000u);
  EXPECT_GT(b.Html.rfind('>'), b.Html.rfind('<'));  // no tag cut in half
}

}  // namespace
}  // namespace tw::test
