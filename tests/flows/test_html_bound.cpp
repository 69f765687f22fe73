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

TEST(HtmlBound, OrdinaryPagesKeepTheirMeaning) {
  struct TCase {
    const char* Html;
    const char* Bounded;
  } cases[] = {
      // Tags are written anew: lower-case names, values in double quotes; text as it was.
      {"<html><head><title>a &lt; b</title><meta charset=utf-8></head><body><P Class=x>x<br/>"
       "y</p></body></html>",
       "<html><head><title>a &lt; b</title><meta charset=\"utf-8\"></head><body><p class=\"x\">x"
       "<br>y</p></body></html>"},
      {"<a href='x>y' title=\"it's\">link</a><img src=a.png alt=\">\">",
       "<a href=\"x&gt;y\" title=\"it's\">link</a><img src=\"a.png\" alt=\"&gt;\">"},
      // Scripts go with their content; a style sheet stays, without a '<' a renderer could read.
      {"<script>if (a<b && c>d) document.write('</p>')</script><style>p>b{} a[x='<']{}</style>",
       "<style>p>b{} a[x='\\3c ']{}</style>"},
      {"<!DOCTYPE html><?xml version=\"1.0\"?><p>x", "<!DOCTYPE html><p>x</p>"},
  };
  for (const TCase& c : cases) {
    THtmlBounded b = BoundHtml(c.Html);
    EXPECT_EQ(b.Html, c.Bounded) << c.Html;
    EXPECT_EQ(b.Flattened + b.Dropped, 0u) << c.Html;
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

// HTML5 reads these as the renderers do; the bound read them otherwise before, and the markup it
// let through froze or crashed the text renderer.
TEST(HtmlBound, TokenisesAsHtml5Does) {
  struct TCase {
    const char* Name;
    std::string Html;
    std::string Bounded;
  } cases[] = {
      // A quote opens a value only where a value begins: after "=" with a name before it.
      {"quote after a lone '='", "<br ='x><table><tr><td>' >t",
       "<br><table><tr><td>' >t</td></tr></table>"},
      {"quote inside a name", "<p a\"b=\"c\">x</p>", "<p>x</p>"},
      {"unquoted value with quotes", "<p title=a'b\"c>x</p>", "<p title=\"a'b&quot;c\">x</p>"},
      {"attributes without blanks", "<p a=\"1\"b='2'>x</p>", "<p a=\"1\" b=\"2\">x</p>"},
      {"first of equal names", "<p id=a ID=b>x</p>", "<p id=\"a\">x</p>"},
      {"self-closing div opens it", "<div/>x", "<div>x</div>"},
      // Elements whose content is text: markup inside stays text.
      {"textarea", "<textarea><table><tr><td>&amp;</textarea>x",
       "<textarea>&lt;table&gt;&lt;tr&gt;&lt;td&gt;&amp;</textarea>x"},
      {"title", "<title><b>t</b></TITLE >x", "<title>&lt;b&gt;t&lt;/b&gt;</title>x"},
      {"xmp as pre", "<xmp><table>&amp;</xmp>x", "<pre>&lt;table&gt;&amp;amp;</pre>x"},
      {"plaintext to the end", "a<plaintext><table></plaintext>",
       "a<pre>&lt;table&gt;&lt;/plaintext&gt;</pre>"},
      {"script end tag needs a delimiter", "<script>a</scripts></script>b", "b"},
      {"iframe and noembed dropped", "<iframe><table></iframe><noembed>x</noembed>y", "y"},
      {"comment ends", "a<!-->b<!--->c<!-- x --!>d<!-- -- -->e", "abcde"},
      {"bogus comments", "a<?php x ?>b<!x>c</3 y>d</>e", "abcde"},
      {"end tag attributes", "<b>x</b title='>'>y", "<b>x</b>y"},
      {"zero bytes", std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BoundHtml(c.Html).Html, c.Bounded) << c.Name;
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

size_t Count(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
  return n;
}

// What the renderers lay out is bounded as well as how deep: rows and cells by their depth, and
// elements in all; the rows and cells of a dropped table never join the table around it.
TEST(HtmlBound, BoundsTheWorkOfLayingOutThePage) {
  // 3,000 nested tables: the six kept hold one row each (the dropped ones' rows joined the sixth
  // as 2,994 rows of its own before).
  THtmlBounded deep =
      BoundHtml(Repeat("<table><tr><td>", 3000) + "deep" + Repeat("</td></tr></table>", 3000));
  EXPECT_EQ(Count(deep.Html, "<tr>"), 6u);
  EXPECT_EQ(Count(deep.Html, "<td>"), 6u);
  EXPECT_NE(deep.Html.find("deep"), std::string::npos);
  // The same behind quotes that open no value: 600 tables read as tables, and bounded.
  THtmlBounded quoted = BoundHtml(Repeat("<br ='x><table><tr><td>' >", 600) + "in");
  EXPECT_EQ(Count(quoted.Html, "<table>"), 6u);
  EXPECT_GE(quoted.Flattened + quoted.Dropped, 594u * 3);
  // Six levels with 3,000 rows in the innermost table (each laid out 64 times over): past the work
  // bound the tables close and the rows lose their tags; their text stays.
  THtmlBounded rows = BoundHtml(Repeat("<table><tr><td>", 5) + "<table>" +
                                Repeat("<tr><td>row</td></tr>", 3000) + "</table>");
  EXPECT_LT(Count(rows.Html, "<tr>"), 200u);
  EXPECT_EQ(Count(rows.Html, "<tr>"), Count(rows.Html, "</tr>"));
  EXPECT_GT(rows.Dropped, 2500u);
  EXPECT_EQ(Count(rows.Html, "row"), 3000u);
  EXPECT_FALSE(rows.Cut);
  // Elements past the work bound lose their tags; past twice the bound the page is cut.
  THtmlBounds bounds;
  bounds.Work = 10000;
  THtmlBounded many = BoundHtml(Repeat("<b>x</b><br>", 1000), bounds);
  EXPECT_GT(many.Dropped, 1000u);
  EXPECT_EQ(Count(many.Html, "<b>") + Count(many.Html, "<br>") + many.Dropped, 2000u);
  EXPECT_EQ(Count(many.Html, "x"), 1000u);
  EXPECT_FALSE(many.Cut);
  THtmlBounded text = BoundHtml(Repeat("<p>" + std::string(98, 'y'), 300), bounds);
  EXPECT_TRUE(text.Cut);
  EXPECT_LE(text.Html.size(), 2 * bounds.Work + 4000);
}

// Work that would be quadratic in the page: stray end tags below a deep stack, implied ends that
// find nothing, comments that do not end.
TEST(HtmlBound, HostilePagesTakeLinearTime) {
  for (const std::string& page : {Repeat("<table><tr><td>", 2000) + Repeat("</zz><option>", 200000),
                                  Repeat("<!--", 200000) + "-", Repeat("<p a='", 100000),
                                  Repeat("</", 300000), Repeat("<textarea>", 100000)}) {
    THtmlBounded b = BoundHtml(page);  // ctest's time limit catches a quadratic pass
    EXPECT_LE(b.Html.size(), THtmlBounds().Size);
  }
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
