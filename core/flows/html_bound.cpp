#include "core/flows/html_bound.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace tw {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool Alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The blanks of HTML's tag states (carriage returns count: the page is not preprocessed).
bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool Is(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content: never on the stack.
bool Void(std::string_view name) {
  return Is(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                   "param", "source", "track", "wbr", "basefont", "frame", "keygen"});
}

// How the content of an element is tokenised.
enum class TContent {
  Markup,     // as usual
  Dropped,    // text up to the end tag, dropped with the element (scripts, frames' fallbacks)
  Style,      // text up to the end tag: the style sheet
  Escapable,  // text up to the end tag, character references decoded (title, textarea)
  Raw,        // text up to the end tag as it is (xmp), written out as pre
  Rest,       // the rest of the page as it is (plaintext), written out as pre
};

TContent ContentOf(std::string_view name) {
  if (Is(name, {"script", "iframe", "noembed", "noframes"})) return TContent::Dropped;
  if (name == "style") return TContent::Style;
  if (Is(name, {"title", "textarea"})) return TContent::Escapable;
  if (name == "xmp") return TContent::Raw;
  if (name == "plaintext") return TContent::Rest;
  return TContent::Markup;
}

bool TablePart(std::string_view name) {
  return Is(name,
            {"table", "caption", "colgroup", "col", "thead", "tbody", "tfoot", "tr", "td", "th"});
}

// An open element that a new `name` closes implicitly (HTML's optional end tags), searched no
// further than `scope`: "li" closes an open "li" up to the nearest list, "td" a cell up to its
// table, and so on.
struct TImplied {
  std::string_view Name;
  std::initializer_list<std::string_view> Closes;
  std::initializer_list<std::string_view> Scope;
};
const TImplied kImplied[] = {
    {"li", {"li"}, {"ul", "ol", "menu", "table"}},
    {"dt", {"dt", "dd"}, {"dl", "table"}},
    {"dd", {"dt", "dd"}, {"dl", "table"}},
    {"td", {"td", "th"}, {"tr", "table"}},
    {"th", {"td", "th"}, {"tr", "table"}},
    {"tr", {"tr"}, {"table", "tbody", "thead", "tfoot"}},
    {"tbody", {"tbody", "thead", "tfoot"}, {"table"}},
    {"thead", {"tbody", "thead", "tfoot"}, {"table"}},
    {"tfoot", {"tbody", "thead", "tfoot"}, {"table"}},
    {"option", {"option"}, {"select", "datalist"}},
    {"p", {"p"}, {"div", "td", "th", "li", "table", "body", "blockquote"}},
};

// Attribute and tag names written out: what a name can be in markup both renderers read alike.
bool WritableName(std::string_view name, bool tag) {
  if (name.empty() || name.size() > 64) return false;
  if (!(Alpha(name[0]) || (!tag && (name[0] == '_' || name[0] == ':')))) return false;
  for (char c : name)
    if (!(Alpha(c) || (c >= '0' && c <= '9') || c == '-' ||
          (!tag && (c == '_' || c == ':' || c == '.'))))
      return false;
  return true;
}

// What laying out the page costs the text renderer, in bytes of text at no depth (measured with
// QTextBrowser: a byte about 0.4 us, an element such as a line break 20 bytes' worth, a row or a
// cell 35), doubled for each table around it.
constexpr size_t kElementPrice = 20;
constexpr size_t kCellPrice = 35;

constexpr size_t kMaxAttributes = 32;  // attributes written per tag
constexpr size_t kMaxHidden = 256;     // table parts kept on the stack with their tags dropped

struct TAttribute {
  std::string_view Name, Value;
};

// A tag as HTML5 tokenises it.
struct TTag {
  bool End = false;
  bool SelfClosing = false;
  std::string Name;  // lower case
  std::vector<TAttribute> Attributes;
  size_t Next = 0;  // after its '>'
};

class TBounder {
 public:
  TBounder(std::string_view in, const THtmlBounds& bounds) : FIn(in), FBounds(bounds) {
    FOut.Html.reserve(std::min(in.size(), bounds.Size) + 64);
  }

  THtmlBounded Run() {
    size_t pos = 0;
    while (pos < FIn.size() && !FOut.Cut) {
      size_t lt = FIn.find('<', pos);
      if (lt == std::string_view::npos) lt = FIn.size();
      if (lt > pos) Text(FIn.substr(pos, lt - pos));
      if (lt >= FIn.size()) break;
      pos = Markup(lt);
    }
    PopTo(0);
    return std::move(FOut);
  }

 private:
  // An element on the stack. A hidden one had its tags dropped but keeps its place, so that the
  // rows and cells of a dropped table do not join the table around it.
  struct TOpen {
    std::string Name;
    bool Table;
    bool Hidden;
  };
  std::string_view FIn;
  const THtmlBounds& FBounds;
  THtmlBounded FOut;
  std::vector<TOpen> FStack;
  size_t FKept = 0;        // elements on the stack whose tags were written
  size_t FTables = 0;      // tables among them
  size_t FHidden = 0;      // hidden ones
  size_t FWork = 0;        // the layout work of what was written (kElementPrice...)
  bool FOverWork = false;  // past the work bound: tables closed, no more tags kept
  // Elements on the stack by name: an end tag or an implied end that finds nothing open looks no
  // further (a page of stray end tags costs no walk of the stack each).
  std::unordered_map<std::string, size_t> FOpen;

  bool IsOpen(std::string_view name) const {
    auto it = FOpen.find(std::string(name));
    return it != FOpen.end() && it->second > 0;
  }
  void Push(const std::string& name, bool table, bool hidden) {
    FStack.push_back({name, table, hidden});
    ++FOpen[name];
  }

  // The price of something laid out inside the tables open now.
  size_t Nested(size_t price) const { return price << std::min<size_t>(FTables, 30); }

  // Past the work bound the tables close and no more tags are kept; past twice that the page is
  // cut.
  void OverWork() {
    if (FOverWork) {
      FOut.Cut = true;
      return;
    }
    FOverWork = true;
    for (size_t i = 0; i < FStack.size(); ++i)
      if (FStack[i].Table && !FStack[i].Hidden) {
        PopTo(i);
        break;
      }
  }

  // Counts layout work.
  void Work(size_t work) {
    FWork += work;
    if (FWork > (FOverWork ? 2 : 1) * FBounds.Work) OverWork();
  }

  // Appends markup (only whole) or text (cut anywhere but inside a character) within the size
  // bound.
  void Append(std::string_view piece, bool text) {
    if (FOut.Cut) return;
    const size_t room = FBounds.Size - std::min(FBounds.Size, FOut.Html.size());
    if (piece.size() > room) {
      if (text) FOut.Html.append(piece.substr(0, CharacterStart(piece, room)));
      FOut.Cut = true;
      return;
    }
    FOut.Html.append(piece);
  }

  // Where the character that holds byte `at` of UTF-8 text starts.
  static size_t CharacterStart(std::string_view text, size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      --at;
    return at;
  }

  // Appends markup, or text counted as layout work by its bytes: the part that fits the work
  // bound at the depth it is written, the rest after the tables closed.
  void Emit(std::string_view piece, bool text) {
    if (!text) return Append(piece, false);
    while (!piece.empty() && !FOut.Cut) {
      const size_t weight = Nested(1);
      const size_t limit = (FOverWork ? 2 : 1) * FBounds.Work;
      const size_t fits = FWork >= limit ? 0 : (limit - FWork) / weight;
      if (fits >= piece.size()) {
        FWork += piece.size() * weight;
        Append(piece, true);
        return;
      }
      const size_t n = CharacterStart(piece, fits);
      FWork += n * weight;
      Append(piece.substr(0, n), true);
      piece.remove_prefix(n);
      OverWork();
    }
  }

  // Text of the page, written as it is (no '<' in it), a zero byte as U+FFFD.
  void Text(std::string_view text) {
    for (size_t zero; (zero = text.find('\0')) != std::string_view::npos;) {
      Emit(text.substr(0, zero), true);
      Emit("\xEF\xBF\xBD", true);
      text.remove_prefix(zero + 1);
    }
    Emit(text, true);
  }

  // Text that may hold markup characters, escaped for the output: `raw` text shows its
  // ampersands too, escapable text keeps its character references.
  void EscapedText(std::string_view text, bool raw) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      if (c == '<')
        out += "&lt;";
      else if (c == '>')
        out += "&gt;";
      else if (c == '&' && raw)
        out += "&amp;";
      else if (c == '\0')
        out += "\xEF\xBF\xBD";
      else
        out += c;
    }
    Emit(out, true);
  }

  // Handles the markup at `lt` ('<'); returns where the text goes on.
  size_t Markup(size_t lt) {
    const size_t at = lt + 1;
    if (at >= FIn.size()) {
      Emit("&lt;", true);
      return FIn.size();
    }
    const char c = FIn[at];
    if (c == '!') return Declaration(lt);
    if (c == '?') return BogusComment(at);
    if (c == '/') {
      if (at + 1 >= FIn.size()) {
        Emit("&lt;/", true);
        return FIn.size();
      }
      if (FIn[at + 1] == '>') return at + 2;  // "</>" is nothing
      if (!Alpha(FIn[at + 1])) return BogusComment(at);
      TTag tag;
      if (!ReadTag(at + 1, true, tag)) return FIn.size();  // cut off by the end of the data
      Close(tag.Name);
      return tag.Next;
    }
    if (!Alpha(c)) {
      Emit("&lt;", true);  // a lone '<' is text
      return at;
    }
    TTag tag;
    if (!ReadTag(at, false, tag)) return FIn.size();
    return Start(tag);
  }

  // "<!--" comments, "<!DOCTYPE ...>" and any other "<!...>".
  size_t Declaration(size_t lt) {
    const std::string_view rest = FIn.substr(lt);
    if (rest.substr(0, 4) == "<!--") {
      size_t from = lt + 4;
      if (FIn.substr(from, 1) == ">") return from + 1;   // "<!-->"
      if (FIn.substr(from, 2) == "->") return from + 2;  // "<!--->"
      // The comment ends at "-->" or "--!>".
      for (size_t dash; (dash = FIn.find("--", from)) != std::string_view::npos; from = dash + 1) {
        if (FIn.substr(dash + 2, 1) == ">") return dash + 3;
        if (FIn.substr(dash + 2, 2) == "!>") return dash + 4;
      }
      return FIn.size();
    }
    std::string word;
    for (size_t i = 2; i < rest.size() && i < 9; ++i) word += Lower(rest[i]);
    if (word == "doctype") {
      const size_t end = FIn.find('>', lt);
      // Only before anything else, as browsers read it; the text renderer ignores it.
      if (FOut.Html.empty()) Emit("<!DOCTYPE html>", false);
      return end == std::string_view::npos ? FIn.size() : end + 1;
    }
    return BogusComment(lt + 1);
  }

  // "<?...>", "<!...>", "</3...>": dropped up to the first '>'.
  size_t BogusComment(size_t from) {
    const size_t end = FIn.find('>', from);
    return end == std::string_view::npos ? FIn.size() : end + 1;
  }

  // Reads a tag from its name at `pos` through its '>' in HTML5's tag states. False when the data
  // ends inside it (the tag is then nothing).
  bool ReadTag(size_t pos, bool end, TTag& tag) {
    tag.End = end;
    const size_t n = FIn.size();
    while (pos < n && !Blank(FIn[pos]) && FIn[pos] != '/' && FIn[pos] != '>')
      tag.Name += Lower(FIn[pos++]);
    while (true) {
      // Before an attribute's name.
      while (pos < n && Blank(FIn[pos])) ++pos;
      if (pos >= n) return false;
      if (FIn[pos] == '>') break;
      if (FIn[pos] == '/') {
        ++pos;
        if (pos < n && FIn[pos] == '>') {
          tag.SelfClosing = true;
          break;
        }
        continue;
      }
      // The name: a leading '=' belongs to it; quotes and '<' are ordinary characters.
      const size_t nameStart = pos++;
      while (pos < n && !Blank(FIn[pos]) && FIn[pos] != '/' && FIn[pos] != '>' && FIn[pos] != '=')
        ++pos;
      TAttribute attribute{FIn.substr(nameStart, pos - nameStart), {}};
      // After the name.
      while (pos < n && Blank(FIn[pos])) ++pos;
      if (pos < n && FIn[pos] == '=') {
        ++pos;
        while (pos < n && Blank(FIn[pos])) ++pos;
        if (pos >= n) return false;
        const char quote = FIn[pos];
        if (quote == '"' || quote == '\'') {
          const size_t close = FIn.find(quote, pos + 1);
          if (close == std::string_view::npos) return false;
          attribute.Value = FIn.substr(pos + 1, close - pos - 1);
          pos = close + 1;  // the next attribute may follow without a blank
        } else if (quote != '>') {
          const size_t valueStart = pos;
          while (pos < n && !Blank(FIn[pos]) && FIn[pos] != '>') ++pos;
          attribute.Value = FIn.substr(valueStart, pos - valueStart);
        }
      }
      if (tag.Attributes.size() < kMaxAttributes * 8) tag.Attributes.push_back(attribute);
    }
    tag.Next = pos + 1;
    return true;
  }

  // The tag as written out: lower-case names, values in double quotes, the first of equal
  // attribute names only, attributes that are no names left out.
  std::string TagText(const std::string& name, const std::vector<TAttribute>& attributes) const {
    std::string out = "<" + name;
    std::vector<std::string> names;
    for (const TAttribute& a : attributes) {
      if (names.size() == kMaxAttributes || !WritableName(a.Name, false)) continue;
      std::string lower(a.Name);
      for (char& c : lower) c = Lower(c);
      if (std::find(names.begin(), names.end(), lower) != names.end()) continue;
      names.push_back(lower);
      out += ' ' + lower + "=\"";
      for (char c : a.Value) {
        if (c == '"')
          out += "&quot;";
        else if (c == '<')
          out += "&lt;";
        else if (c == '>')
          out += "&gt;";
        else if (c == '\0')
          out += "\xEF\xBF\xBD";
        else
          out += c;
      }
      out += '"';
    }
    out += '>';
    return out;
  }

  // A start tag; returns where the text goes on.
  size_t Start(const TTag& tag) {
    if (!WritableName(tag.Name, true)) return tag.Next;  // no element a renderer knows
    const TContent content = ContentOf(tag.Name);
    if (content != TContent::Markup) return SpecialContent(tag, content);
    if (Void(tag.Name)) {
      if (Countable()) Emit(TagText(tag.Name, tag.Attributes), false);
      return tag.Next;
    }
    // A self-closing flag means nothing on other elements: "<div/>" opens a div.
    Open(tag);
    return tag.Next;
  }

  // One more element may be written (its price counted): false (counted) past the work bound.
  bool Countable(size_t price = kElementPrice) {
    if (FOverWork) {
      ++FOut.Dropped;
      return false;
    }
    Work(Nested(price));
    return true;
  }

  // Elements whose content is text up to their own end tag (or the end of the page).
  size_t SpecialContent(const TTag& tag, TContent content) {
    size_t textEnd = FIn.size(), next = FIn.size();
    if (content != TContent::Rest) {
      for (size_t at = tag.Next; (at = FIn.find("</", at)) != std::string_view::npos; at += 2) {
        size_t k = 0;
        while (k < tag.Name.size() && at + 2 + k < FIn.size() &&
               Lower(FIn[at + 2 + k]) == tag.Name[k])
          ++k;
        const size_t after = at + 2 + k;
        if (k < tag.Name.size() ||
            (after < FIn.size() && !Blank(FIn[after]) && FIn[after] != '/' && FIn[after] != '>'))
          continue;
        textEnd = at;
        TTag end;
        next = ReadTag(at + 2, true, end) ? end.Next : FIn.size();
        break;
      }
    }
    const std::string_view text = FIn.substr(tag.Next, textEnd - tag.Next);
    if (content == TContent::Dropped) return next;
    // Written whole at once: the element and its end tag, when it fits the bounds.
    const bool room = FKept < FBounds.Depth && !FOverWork;
    if (content == TContent::Style) {
      if (!room || !Countable()) return next;  // a style sheet shown as text helps nobody
      Emit("<style>", false);
      std::string sheet(text);
      for (size_t lt; (lt = sheet.find('<')) != std::string::npos;) sheet.replace(lt, 1, "\\3c ");
      Emit(sheet, true);
      Emit("</style>", false);
      return next;
    }
    const bool pre = content == TContent::Raw || content == TContent::Rest;
    if (!room || !Countable()) {
      if (!room) ++FOut.Flattened;
      EscapedText(text, pre);
      return next;
    }
    const std::string name = pre ? "pre" : tag.Name;
    Emit(TagText(name, pre ? std::vector<TAttribute>{} : tag.Attributes), false);
    EscapedText(text, pre);
    Emit("</" + name + ">", false);
    return next;
  }

  // The nearest table or table part on the stack; null when there is none.
  const TOpen* TableContext() const {
    for (size_t i = FStack.size(); i-- > 0;)
      if (TablePart(FStack[i].Name)) return &FStack[i];
    return nullptr;
  }

  void Open(const TTag& tag) {
    const std::string& name = tag.Name;
    for (const TImplied& rule : kImplied) {
      if (rule.Name != name) continue;
      if (std::none_of(rule.Closes.begin(), rule.Closes.end(),
                       [&](std::string_view n) { return IsOpen(n); }))
        break;
      for (size_t i = FStack.size(); i-- > 0;) {
        if (Is(FStack[i].Name, rule.Scope)) break;
        if (Is(FStack[i].Name, rule.Closes)) {
          PopTo(i);
          break;
        }
      }
      break;
    }
    const bool table = name == "table";
    const bool part = TablePart(name);
    const bool cell = Is(name, {"tr", "td", "th"});
    // Why the tags go, if they do: nesting, or the work bound.
    bool hidden = false;
    if (FKept >= FBounds.Depth || (table && FTables >= FBounds.TableDepth)) {
      hidden = true;
      ++FOut.Flattened;
    } else if (part && !table && TableContext() && TableContext()->Hidden) {
      hidden = true;  // a part of a table whose tags went
      ++FOut.Flattened;
    } else if (!Countable(cell || table ? kCellPrice : kElementPrice)) {
      hidden = true;
    }
    if (hidden) {
      if (part) Emit(" ", true);  // the text of cells stays apart
      // Table parts keep their place, so that their own rows and cells go with them; anything
      // else is simply left out (its end tag finds nothing).
      if (part && FHidden < kMaxHidden) {
        Push(name, table, true);
        ++FHidden;
      }
      return;
    }
    Push(name, table, false);
    ++FKept;
    FTables += table;
    Emit(TagText(name, tag.Attributes), false);
  }

  // An end tag closes the innermost open element of its name and every one inside it; an end
  // tag without an open element (a flattened one's, or a stray one) is dropped.
  void Close(const std::string& name) {
    if (!IsOpen(name)) return;
    for (size_t i = FStack.size(); i-- > 0;) {
      if (FStack[i].Name != name) continue;
      PopTo(i);
      return;
    }
  }

  // Closes the open elements from index `keep` on, writing the end tags of those whose start
  // tags were written, so that the result nests the way it is kept here.
  void PopTo(size_t keep) {
    while (FStack.size() > keep) {
      const TOpen& top = FStack.back();
      if (top.Hidden) {
        --FHidden;
      } else {
        Emit("</" + top.Name + ">", false);
        --FKept;
        FTables -= top.Table;
      }
      --FOpen[top.Name];
      FStack.pop_back();
    }
  }
};

}  // namespace

THtmlBounded BoundHtml(std::string_view html, const THtmlBounds& bounds) {
  return TBounder(html, bounds).Run();
}

}  // namespace tw
