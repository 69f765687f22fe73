#include "core/flows/html_bound.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tw {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

bool Is(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content: never on the stack.
bool Void(std::string_view name) {
  return Is(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                   "param", "source", "track", "wbr", "basefont", "frame", "keygen"});
}

// Elements whose content is text up to their own end tag.
bool RawText(std::string_view name) {
  return Is(name, {"script", "style", "textarea", "title", "xmp", "plaintext"});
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
      if (lt > pos) Emit(FIn.substr(pos, lt - pos), true);
      if (lt >= FIn.size()) break;
      pos = Markup(lt);
    }
    return std::move(FOut);
  }

 private:
  struct TOpen {
    std::string Name;
    bool Table;
  };
  std::string_view FIn;
  const THtmlBounds& FBounds;
  THtmlBounded FOut;
  std::vector<TOpen> FStack;  // the elements kept open, at most Depth
  size_t FTables = 0;         // tables among them

  // Appends a piece; text may be cut anywhere, markup only whole.
  void Emit(std::string_view piece, bool text) {
    if (FOut.Cut) return;
    const size_t room = FBounds.Size - std::min(FBounds.Size, FOut.Html.size());
    if (piece.size() > room) {
      if (text) FOut.Html.append(piece.substr(0, room));
      FOut.Cut = true;
      return;
    }
    FOut.Html.append(piece);
  }

  // The offset after the '>' that ends the tag starting at `from`, quotes respected; npos when
  // the data ends inside the tag.
  size_t TagEnd(size_t from) const {
    char quote = 0;
    for (size_t i = from; i < FIn.size(); ++i) {
      const char c = FIn[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        // A quote opens a value only after '='; elsewhere it is an ordinary character.
        size_t k = i;
        while (k > from && (FIn[k - 1] == ' ' || FIn[k - 1] == '\t' || FIn[k - 1] == '\n' ||
                            FIn[k - 1] == '\r'))
          --k;
        if (k > from && FIn[k - 1] == '=') quote = c;
      } else if (c == '>') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  // Handles the markup at `lt` ('<'); returns where the text goes on.
  size_t Markup(size_t lt) {
    std::string_view rest = FIn.substr(lt);
    if (rest.substr(0, 4) == "<!--") {
      size_t end = FIn.find("-->", lt + 4);
      return end == std::string_view::npos ? FIn.size() : end + 3;  // comments are dropped
    }
    if (rest.size() >= 2 && (rest[1] == '!' || rest[1] == '?')) {
      size_t end = FIn.find('>', lt);
      end = end == std::string_view::npos ? FIn.size() : end + 1;
      Emit(FIn.substr(lt, end - lt), false);
      return end;
    }
    const bool closing = rest.size() >= 2 && rest[1] == '/';
    size_t nameStart = lt + (closing ? 2 : 1);
    size_t nameEnd = nameStart;
    if (nameEnd < FIn.size() && ((FIn[nameEnd] >= 'a' && FIn[nameEnd] <= 'z') ||
                                 (FIn[nameEnd] >= 'A' && FIn[nameEnd] <= 'Z')))
      while (nameEnd < FIn.size() && NameChar(FIn[nameEnd])) ++nameEnd;
    if (nameEnd == nameStart) {
      Emit("&lt;", true);  // a lone '<' is text
      return lt + 1;
    }
    const size_t end = TagEnd(nameEnd);
    if (end == std::string_view::npos) return FIn.size();  // a tag cut off by the data's end
    std::string name(FIn.substr(nameStart, std::min<size_t>(nameEnd - nameStart, 32)));
    for (char& c : name) c = Lower(c);
    const std::string_view tag = FIn.substr(lt, end - lt);
    if (closing) {
      Close(name, tag);
      return end;
    }
    const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    if (Void(name) || selfClosing) {
      Emit(tag, false);
      return end;
    }
    Open(name, tag);
    if (RawText(name)) return SkipRawText(name, end);
    return end;
  }

  void Open(const std::string& name, std::string_view tag) {
    for (const TImplied& rule : kImplied) {
      if (rule.Name != name) continue;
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
    if (FStack.size() >= FBounds.Depth || (table && FTables >= FBounds.TableDepth)) {
      ++FOut.Flattened;  // the tag goes, its content stays
      if (table) Emit(" ", true);
      return;
    }
    FStack.push_back({name, table});
    FTables += table;
    Emit(tag, false);
  }

  // An end tag closes the innermost open element of its name and every one inside it; an end
  // tag without an open element (a flattened one's, or a stray one) is dropped.
  void Close(const std::string& name, std::string_view tag) {
    for (size_t i = FStack.size(); i-- > 0;) {
      if (FStack[i].Name != name) continue;
      PopTo(i + 1);
      FTables -= FStack.back().Table;
      FStack.pop_back();
      Emit(tag, false);
      return;
    }
  }

  // Closes the open elements from index `keep` on, writing their end tags so that the result
  // nests the way it is kept here.
  void PopTo(size_t keep) {
    while (FStack.size() > keep) {
      Emit("</" + FStack.back().Name + ">", false);
      FTables -= FStack.back().Table;
      FStack.pop_back();
    }
  }

  // Copies the content of a raw-text element up to its end tag as it is.
  size_t SkipRawText(const std::string& name, size_t from) {
    size_t at = from;
    while (true) {
      at = FIn.find("</", at);
      if (at == std::string_view::npos) {
        Emit(FIn.substr(from), true);
        return FIn.size();
      }
      bool match = at + 2 + name.size() <= FIn.size();
      for (size_t k = 0; match && k < name.size(); ++k) match = Lower(FIn[at + 2 + k]) == name[k];
      if (match) {
        Emit(FIn.substr(from, at - from), true);
        return at;
      }
      at += 2;
    }
  }
};

}  // namespace

THtmlBounded BoundHtml(std::string_view html, const THtmlBounds& bounds) {
  return TBounder(html, bounds).Run();
}

}  // namespace tw
