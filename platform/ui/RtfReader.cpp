/*
 * Turns RTF bytes into paragraphs of formatted runs, lays those out in a QTextDocument, and
 * escapes plain text for use in RTF. One pass over the bytes keeps a current state that an opening
 * brace saves and a closing brace restores. Text bytes gather in a buffer until a brace, a control
 * word or a change of code page has them decoded; the characters then go to the font table, the
 * colour table or the open paragraph, by the state's destination. Malformed input does not make
 * the parse fail: the first problem is recorded and returned beside whatever could be read.
 */
#include "platform/ui/RtfReader.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace kesta::ui {
namespace {

// Windows code page 1252 in the range where it differs from Latin-1
// (0x80..0x9F); 0 marks the five unassigned bytes, read as "?".
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80..0x9F are their own code points, so 0xE9 becomes U+00E9 without the table.
QString decodeCp1252(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // char may be signed; without the cast no byte from 0x80 up would then pass the range test
    // below.
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b < 0xA0)
      out += kCp1252High[b - 0x80] ? QChar(kCp1252High[b - 0x80]) : QChar(u'?');
    else
      out += QChar(b);
  }
  return out;
}

// The code page of a font's \fcharset; 0 when the document's own applies.
int codePageOfCharset(int charset) {
  // Example: \fcharset204 gives 1251, which CodePages then asks Qt for as "windows-1251".
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}

// Decodes bytes of a code page; 1252 (and any code page this Qt cannot
// decode) through the table above, 65001 as UTF-8.
class CodePages {
 public:
  QString decode(int codePage, const QByteArray& bytes) {
    if (codePage == 1252 || codePage <= 0) return decodeCp1252(bytes);
    // Each code page is looked up in Qt once. A failed lookup is cached too, as a null pointer, so
    // later calls go straight to the 1252 fallback.
    auto it = decoders_.find(codePage);
    if (it == decoders_.end()) {
      QString name;
      switch (codePage) {
        case 65001: name = QStringLiteral("UTF-8"); break;
        case 10000: name = QStringLiteral("macintosh"); break;
        case 437: name = QStringLiteral("IBM437"); break;
        case 850: name = QStringLiteral("IBM850"); break;
        case 932: name = QStringLiteral("Shift_JIS"); break;
        case 936: name = QStringLiteral("GBK"); break;
        case 949: name = QStringLiteral("EUC-KR"); break;
        case 950: name = QStringLiteral("Big5"); break;
        case 874: name = QStringLiteral("windows-874"); break;
        default: name = QStringLiteral("windows-%1").arg(codePage); break;
      }
      const QByteArray latin = name.toLatin1();
      // Stateless, because one decoder serves unrelated stretches of text: a lead byte cut off in
      // one must not join the first byte of the next.
      auto decoder = std::make_shared<QStringDecoder>(latin.constData(), QStringConverter::Flag::Stateless);
      if (!decoder->isValid()) decoder.reset();
      it = decoders_.insert(codePage, decoder);
    }
    if (!*it) return decodeCp1252(bytes);
    return (**it)(bytes);
  }

 private:
  // Shared pointers, because a QStringDecoder cannot be copied while insert() copies its value.
  QHash<int, std::shared_ptr<QStringDecoder>> decoders_;
};

// Where decoded characters go. It is part of the group state, so the closing brace of a table's
// group leads back to body text by itself.
enum class Dest { Text, FontTable, ColorTable };

// Indents and spacings are in twips, as RTF gives them; blockFormat() converts them. nextTabKind
// holds what a \tqr, \tqc or \tqdec announced until the \tx that takes it.
struct ParaState {
  Qt::Alignment alignment = Qt::AlignLeft;
  int left = 0, right = 0, first = 0, before = 0, after = 0;
  QList<RtfTab> tabs;
  RtfTab::Kind nextTabKind = RtfTab::Left;
};

// \plain assigns a fresh CharState, so these initial values are also what \plain returns to; 24
// half points are 12 points. The font stays -1 instead of a number so that a \deff read later
// still counts.
struct CharState {
  int font = -1;  // -1: the document's default font (\deff)
  int halfPoints = 24;
  bool bold = false, italic = false, underline = false, strike = false;
  int vertical = 0;
  int color = 0;       // colour table index; 0 is the automatic colour
  int background = 0;  // index of \highlight or \cb; 0 none
};

// Everything a brace pair delimits. A group starts with a copy of the state around it, and what it
// changes is gone at its end; a setting that must outlive its group belongs in Parser itself, as
// codePage_ does.
struct GroupState {
  CharState chr;
  ParaState para;
  int uc = 1;
  Dest dest = Dest::Text;
  bool skip = false;
};

struct FontEntry {
  QString name;
  int codePage = 0;
};

// Destinations whose text is not body text: the whole group is skipped.
const QSet<QByteArray>& skippedDestinations() {
  // A word listed here hides everything from there to the end of its group, so a word that occurs
  // among body text must not be added.
  static const QSet<QByteArray> names = {
      "pict", "object", "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl",
      "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor", "atndate", "atnref", "fldinst",
      "listtable", "listoverridetable", "revtbl", "rsidtbl", "filetbl", "themedata", "colorschememapping",
      "datastore", "latentstyles", "pgdsctbl", "xmlnstbl", "mmathPr", "generator", "nonshppict", "shpinst",
      "bkmkstart", "bkmkend", "private", "docvar", "template", "xe", "tc", "txe", "rxe", "ftnsep", "ftnsepc",
      "ftncn", "aftnsep", "aftnsepc", "aftncn", "objdata", "do", "userprops", "wgrffmtfilter", "pgptbl",
      "protusertbl", "background", "fchars", "lchars", "passwordhash", "picprop", "blipuid", "bliptag",
      "keycode", "comment", "title", "subject", "author", "operator", "keywords", "doccomm", "company",
      "manager", "category", "hlinkbase", "creatim", "revtim", "printim", "buptim"};
  return names;
}

// Special characters named by a control word.
const QHash<QByteArray, char16_t>& namedCharacters() {
  static const QHash<QByteArray, char16_t> chars = {
      {"emdash", 0x2014},   {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
      {"qmspace", 0x2005},  {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
      {"zwbo", 0x200B},     {"ltrmark", 0x200E},   {"rtlmark", 0x200F}};
  return chars;
}

// Bounds the memory taken by saved states; groups beyond it are only counted.
constexpr int kMaxDepth = 4096;

// Single use: run() moves the result out. The bytes are held by reference and must outlive the
// parser.
class Parser {
 public:
  explicit Parser(const QByteArray& data) : data_(data) {}

  RtfContent run() {
    // The document is the group the header opens; anything after it is
    // not read. Text without a header is read to its end.
    headed_ = looksLikeRtf(data_);
    // Reading goes on all the same, so "abc" comes back as one paragraph "abc" together with this
    // problem.
    if (!headed_) note(QStringLiteral("The text does not begin with an RTF header."));
    const qsizetype n = data_.size();
    while (pos_ < n) {
      const char ch = data_[pos_++];
      if (ch == '{') {
        openGroup();
      } else if (ch == '}') {
        closeGroup();
        if (rootClosed_) break;
      } else if (ch == '\\') {
        controlSequence();
      } else if (ch == '\r' || ch == '\n') {
        // Line ends of the RTF text itself are not text.
      } else if (ch == '\t') {
        // Waiting bytes stand before the tab, so they are decoded and placed first.
        flushBytes();
        if (!skipFallback()) text(QStringLiteral("\t"));
      } else if (static_cast<unsigned char>(ch) < 0x20) {
        // Other control bytes (a trailing NUL, ...) are not text.
      } else {
        if (skipFallback()) continue;
        textByte(ch);
      }
    }
    flushBytes();
    if (!rootClosed_ && (!stack_.empty() || overflow_ > 0))
      note(QStringLiteral("The text ends inside a group (a closing brace is missing or the text is cut off)."));
    // Text after the last \par is the last paragraph; an empty tail (the
    // usual "\par }" ending) is none.
    if (!current_.runs.isEmpty()) endParagraph();
    return std::move(content_);
  }

 private:
  // The first problem wins, as a later one may only follow from it.
  void note(const QString& problem) {
    if (content_.problem.isEmpty()) content_.problem = problem;
  }

  // Waiting bytes belong to the outer group, and fallback characters do not reach past a brace, so
  // both are settled before the state is saved.
  void openGroup() {
    flushBytes();
    fallback_ = 0;
    if (stack_.size() >= kMaxDepth) {
      // No state is saved for such a group, so closeGroup() has to pair its brace with this
      // counter and leave the stack alone.
      ++overflow_;
      note(QStringLiteral("The groups are nested too deeply."));
      return;
    }
    if (stack_.empty() && !rootOpened_ && headed_) rootOpened_ = true;
    stack_.push_back(state_);
  }

  // The flush has to precede the restore: the waiting bytes belong to the group that ends, with
  // its font, destination and skip flag.
  void closeGroup() {
    flushBytes();
    fallback_ = 0;
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (stack_.empty()) {
      note(QStringLiteral("A closing brace has no opening brace."));
      return;
    }
    // A last font entry without its ";" ends with the table.
    if (state_.dest == Dest::FontTable && !state_.skip && stack_.size() == fontTableDepth_ && !fontName_.isEmpty())
      commitFont();
    state_ = stack_.back();
    stack_.pop_back();
    if (stack_.empty() && rootOpened_) rootClosed_ = true;
  }

  // Reads a control word or symbol after its backslash.
  void controlSequence() {
    const qsizetype n = data_.size();
    if (pos_ >= n) {
      note(QStringLiteral("The text ends with a backslash."));
      return;
    }
    const char c = data_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      // Letters past the 32nd are not part of the word and are read as text.
      const qsizetype start = pos_;
      while (pos_ < n && std::isalpha(static_cast<unsigned char>(data_[pos_])) && pos_ - start < 32) ++pos_;
      const QByteArray word = data_.mid(start, pos_ - start);
      bool hasParam = false;
      bool negative = false;
      long long param = 0;
      // A minus sign belongs to the word only when a digit follows; otherwise it stays behind as
      // text: "\b-x" is bold on and the text "-x".
      if (pos_ < n && data_[pos_] == '-' && pos_ + 1 < n && std::isdigit(static_cast<unsigned char>(data_[pos_ + 1]))) {
        negative = true;
        ++pos_;
      }
      int digits = 0;
      while (pos_ < n && std::isdigit(static_cast<unsigned char>(data_[pos_]))) {
        // At most ten digits are gathered, so param cannot overflow; further digits are consumed
        // without counting.
        if (digits < 10) param = param * 10 + (data_[pos_] - '0');
        ++digits;
        ++pos_;
        hasParam = true;
      }
      // One space ends the word and is no text; a second one is: "\b  x" gives " x".
      if (pos_ < n && data_[pos_] == ' ') ++pos_;
      if (param > 2147483647LL) param = 2147483647LL;
      // With the cap at 2147483647 the negated value fits an int as well.
      controlWord(word, hasParam, static_cast<int>(negative ? -param : param));
      return;
    }
    ++pos_;
    switch (c) {
      case '\'': {
        if (pos_ + 2 > n) {
          note(QStringLiteral("The text ends inside an escaped character."));
          pos_ = n;
          return;
        }
        bool ok = std::isxdigit(static_cast<unsigned char>(data_[pos_])) &&
                  std::isxdigit(static_cast<unsigned char>(data_[pos_ + 1]));
        const int value = ok ? data_.mid(pos_, 2).toInt(&ok, 16) : 0;
        if (!ok) {
          note(QStringLiteral("An escaped character is not two hexadecimal digits."));
          // Only the \' is consumed, so the characters after it are read again as ordinary input.
          return;
        }
        // The byte joins the buffer without a flush, so that the bytes of one character meet
        // there: in code page 932, \'82\'a0 is decoded as a single character.
        pos_ += 2;
        if (skipFallback()) return;
        textByte(static_cast<char>(value));
        return;
      }
      case '*':
        flushBytes();
        // The destination word that follows is not looked up. Of the control words in the rest of
        // the group only \bin is still obeyed, and the closing brace brings back the outer flag.
        state_.skip = true;
        return;
      case '\\':
      case '{':
      case '}':
        if (skipFallback()) return;
        textByte(c);
        return;
      case '~':
        symbol(QChar(0x00A0));
        return;
      case '_':
        symbol(QChar(0x2011));
        return;
      case '\r':
      case '\n':
        flushBytes();
        if (skipFallback()) return;
        // A backslash before a line end means the same as \par.
        if (bodyText()) endParagraph();
        return;
      case '\t':
        symbol(QChar(u'\t'));
        return;
      default:
        // \- (optional hyphen), \: (index subentry), \| (formula) and
        // anything unknown: no text.
        flushBytes();
        skipFallback();
        return;
    }
  }

  void symbol(QChar c) {
    flushBytes();
    if (skipFallback()) return;
    text(QString(c));
  }

  // True (and one fallback character used up) while the characters that
  // follow a \uN are being skipped.
  bool skipFallback() {
    if (fallback_ <= 0) return false;
    --fallback_;
    return true;
  }

  bool bodyText() const { return !state_.skip && state_.dest == Dest::Text; }

  // The order of the tests matters. \bin comes first because its bytes may contain braces and must
  // be jumped over even in a skipped group. Then come fallback counting, skipped groups, new
  // destinations, document-wide words, the two tables and last the formatting. A formatting word
  // moved up would act where it must not: \f inside the font table starts an entry and does not
  // select a font.
  void controlWord(const QByteArray& word, bool hasParam, int param) {
    flushBytes();
    if (word == "bin") {
      // Binary data follows: skip its bytes, whatever the group.
      const qsizetype count = hasParam && param > 0 ? param : 0;
      // A count beyond the data stops at its end, which also ends the main loop.
      pos_ = std::min<qsizetype>(data_.size(), pos_ + count);
      return;
    }
    if (skipFallback()) return;
    if (state_.skip) return;
    if (skippedDestinations().contains(word)) {
      state_.skip = true;
      return;
    }
    // For toggle words: \b and \b1 switch on, \b0 switches off.
    const bool on = !hasParam || param != 0;
    // Document-wide words, read wherever they stand.
    if (word == "ansi") {
      codePage_ = 1252;
      return;
    }
    if (word == "ansicpg") {
      if (hasParam && param > 0) codePage_ = param;
      return;
    }
    if (word == "mac") {
      codePage_ = 10000;
      return;
    }
    if (word == "pc") {
      codePage_ = 437;
      return;
    }
    if (word == "pca") {
      codePage_ = 850;
      return;
    }
    if (word == "deff") {
      defaultFont_ = param;
      return;
    }
    if (word == "uc") {
      state_.uc = std::clamp(param, 0, 16);
      return;
    }
    if (word == "u") {
      if (!hasParam) return;
      const int unit = param < 0 ? param + 65536 : param;
      if (unit >= 0 && unit <= 0xFFFF) {
        const QChar ch(static_cast<char16_t>(unit));
        if (state_.dest == Dest::FontTable)
          fontName_ += ch;
        else if (bodyText())
          text(QString(ch));
      }
      fallback_ = state_.uc;
      return;
    }
    if (word == "fonttbl") {
      state_.dest = Dest::FontTable;
      // The table's own group is counted: after {\rtf1{\fonttbl the depth is 2, while the groups
      // of single entries close at 3 and so do not pass for the end of the table.
      fontTableDepth_ = stack_.size();
      return;
    }
    if (word == "colortbl") {
      state_.dest = Dest::ColorTable;
      return;
    }
    if (state_.dest == Dest::FontTable) {
      if (word == "f") {
        // A new \f also ends an entry that had no ";". The old name must be stored before the
        // number changes.
        if (!fontName_.isEmpty()) commitFont();
        fontNumber_ = param;
        // Without this the previous font's code page would carry over to an entry that names no
        // charset.
        fontCodePage_ = 0;
      } else if (word == "fcharset") {
        fontCodePage_ = codePageOfCharset(param);
      } else if (word == "cpg") {
        if (param > 0) fontCodePage_ = param;
      }
      return;
    }
    if (state_.dest == Dest::ColorTable) {
      if (word == "red") red_ = std::clamp(param, 0, 255), colorSet_ = true;
      else if (word == "green") green_ = std::clamp(param, 0, 255), colorSet_ = true;
      else if (word == "blue") blue_ = std::clamp(param, 0, 255), colorSet_ = true;
      return;
    }

    CharState& c = state_.chr;
    ParaState& p = state_.para;
    // Paragraph and character properties are kept also where no text is
    // shown; text words only in body text.
    if (word == "par" || word == "sect" || word == "row") {
      if (bodyText()) endParagraph();
    } else if (word == "page") {
      if (bodyText()) {
        endParagraph();
        pageBreakNext_ = true;
      }
    } else if (word == "line") {
      // U+2028 stays inside the paragraph, whereas a "\n" would make QTextCursor::insertText()
      // start a new block.
      text(QString(QChar::LineSeparator));
    } else if (word == "tab" || word == "cell") {
      text(QStringLiteral("\t"));
    } else if (word == "pard") {
      // Drops the tab stops along with alignment, indents and spacing.
      p = ParaState();
    } else if (word == "plain") {
      c = CharState();
    } else if (word == "b") {
      c.bold = on;
    } else if (word == "i") {
      c.italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" ||
               word == "uldashd" || word == "uldashdd" || word == "ulth" || word == "ulwave" || word == "ulhwave" ||
               word == "ululdbwave" || word == "ulthd" || word == "ulthdash" || word == "ulldash" ||
               word == "ulthldash" || word == "ulthdashd" || word == "ulthdashdd") {
      c.underline = on;
    } else if (word == "ulnone") {
      c.underline = false;
    } else if (word == "strike" || word == "striked") {
      c.strike = on;
    } else if (word == "super") {
      c.vertical = 1;
    } else if (word == "sub") {
      c.vertical = -1;
    } else if (word == "nosupersub") {
      c.vertical = 0;
    } else if (word == "fs") {
      // A missing, zero or negative size gives 12 points.
      c.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : 24;
    } else if (word == "f") {
      c.font = param;
    } else if (word == "cf") {
      c.color = std::max(param, 0);
    } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
      c.background = std::max(param, 0);
    } else if (word == "ql") {
      p.alignment = Qt::AlignLeft;
    } else if (word == "qr") {
      p.alignment = Qt::AlignRight;
    } else if (word == "qc") {
      p.alignment = Qt::AlignHCenter;
    } else if (word == "qj" || word == "qd") {
      p.alignment = Qt::AlignJustify;
    } else if (word == "li") {
      p.left = param;
    } else if (word == "ri") {
      p.right = param;
    } else if (word == "fi") {
      p.first = param;
    } else if (word == "sb") {
      p.before = std::max(param, 0);
    } else if (word == "sa") {
      p.after = std::max(param, 0);
    } else if (word == "tqr") {
      p.nextTabKind = RtfTab::Right;
    } else if (word == "tqc") {
      p.nextTabKind = RtfTab::Center;
    } else if (word == "tqdec") {
      p.nextTabKind = RtfTab::Decimal;
    } else if (word == "tx" || word == "tb") {
      if (hasParam && param >= 0) {
        // \tqr\tx2880 makes a right tab at 2880 twips. A \tb is kept as a left tab, whatever kind
        // was announced.
        p.tabs.append(RtfTab{param, word == "tb" ? RtfTab::Left : p.nextTabKind});
        std::sort(p.tabs.begin(), p.tabs.end(), [](const RtfTab& a, const RtfTab& b) { return a.position < b.position; });
      }
      // An announced kind holds for one stop only, so the next plain \tx is a left tab again.
      p.nextTabKind = RtfTab::Left;
    } else if (auto it = namedCharacters().find(word); it != namedCharacters().end()) {
      text(QString(QChar(*it)));
    }
    // Every other control word changes nothing that is shown here.
  }

  // A byte of text (literal or \'hh) in the code page of the current font.
  void textByte(char b) {
    if (state_.skip) return;
    const int cp = currentCodePage();
    // The buffer holds bytes of a single code page, the one in bytesCodePage_, since flushBytes()
    // decodes it in one go.
    if (!bytes_.isEmpty() && cp != bytesCodePage_) flushBytes();
    bytesCodePage_ = cp;
    bytes_ += b;
  }

  // A font's own code page wins over the document's. Inside the font table the entry being read
  // counts, so a name is decoded by the \fcharset that stands before it.
  int currentCodePage() const {
    if (state_.dest == Dest::FontTable) return fontCodePage_ ? fontCodePage_ : codePage_;
    const int index = state_.chr.font < 0 ? defaultFont_ : state_.chr.font;
    const auto it = fonts_.find(index);
    if (it != fonts_.end() && it->codePage) return it->codePage;
    return codePage_;
  }

  // Must run before anything that changes state_ or adds characters directly. text() uses the
  // state of the moment, so bytes flushed late would take the wrong format or land out of order.
  void flushBytes() {
    if (bytes_.isEmpty()) return;
    const QString decoded = pages_.decode(bytesCodePage_, bytes_);
    bytes_.clear();
    text(decoded);
  }

  // Text reaching the current destination.
  void text(const QString& s) {
    if (state_.skip) return;
    switch (state_.dest) {
      case Dest::FontTable:
        for (QChar ch : s) {
          if (ch == u';')
            commitFont();
          else
            fontName_ += ch;
        }
        return;
      case Dest::ColorTable:
        for (QChar ch : s)
          if (ch == u';') {
            // Each ";" closes an entry, even one without components: ";\red255\green0\blue0;" puts
            // an invalid colour, read as automatic, at index 0 and red at index 1.
            colors_.append(colorSet_ ? QColor(red_, green_, blue_) : QColor());
            red_ = green_ = blue_ = 0;
            colorSet_ = false;
          }
        return;
      case Dest::Text:
        break;
    }
    const RtfCharFormat f = format();
    // Equal neighbours are merged, so a group or control word that changes no format does not
    // split a run.
    if (!current_.runs.isEmpty() && current_.runs.back().format == f)
      current_.runs.back().text += s;
    else
      current_.runs.append(RtfRun{s, f});
  }

  void commitFont() {
    const QString name = fontName_.trimmed();
    fontName_.clear();
    // No \f has been read yet, so there is no number to store the name under.
    if (fontNumber_ < 0) return;
    // A second ";" (or a stray one) does not blank an entry already made.
    if (name.isEmpty() && fonts_.contains(fontNumber_)) return;
    fonts_.insert(fontNumber_, FontEntry{name, fontCodePage_});
  }

  QColor colorAt(int index) const {
    // An index past the table gives an invalid colour, which charFormat() leaves unset.
    return index >= 0 && index < colors_.size() ? colors_.at(index) : QColor();
  }

  RtfCharFormat format() const {
    const CharState& c = state_.chr;
    RtfCharFormat f;
    const auto it = fonts_.find(c.font < 0 ? defaultFont_ : c.font);
    // A number missing from the table leaves the name empty.
    if (it != fonts_.end()) f.font = it->name;
    f.halfPoints = c.halfPoints;
    f.bold = c.bold;
    f.italic = c.italic;
    f.underline = c.underline;
    f.strike = c.strike;
    f.vertical = c.vertical;
    f.color = colorAt(c.color);
    // 0 means no background, even if the table's first entry holds a colour.
    if (c.background > 0) f.background = colorAt(c.background);
    return f;
  }

  void endParagraph() {
    // The properties in force at the end count for the whole paragraph: in "abc\qc\par" the text
    // before \qc is centred too.
    const ParaState& p = state_.para;
    current_.alignment = p.alignment;
    current_.leftIndent = p.left;
    current_.rightIndent = p.right;
    current_.firstIndent = p.first;
    current_.spaceBefore = p.before;
    current_.spaceAfter = p.after;
    current_.tabs = p.tabs;
    current_.endFormat = format();
    content_.paragraphs.append(std::move(current_));
    // Alignment, indents and tabs stay in state_.para and so pass to the following paragraphs
    // until \pard or the end of the group.
    current_ = RtfParagraph();
    current_.pageBreakBefore = pageBreakNext_;
    pageBreakNext_ = false;
  }

  const QByteArray& data_;
  qsizetype pos_ = 0;
  std::vector<GroupState> stack_;
  GroupState state_;
  // Open groups beyond kMaxDepth, which have no entry in stack_.
  int overflow_ = 0;
  bool headed_ = false;
  bool rootOpened_ = false;
  bool rootClosed_ = false;
  int fallback_ = 0;

  int codePage_ = 1252;
  int defaultFont_ = 0;
  QHash<int, FontEntry> fonts_;
  std::size_t fontTableDepth_ = 0;
  // -1 until a \f in the font table gives a number.
  int fontNumber_ = -1;
  int fontCodePage_ = 0;
  QString fontName_;
  QList<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;

  QByteArray bytes_;
  int bytesCodePage_ = 1252;
  CodePages pages_;

  RtfParagraph current_;
  bool pageBreakNext_ = false;
  RtfContent content_;
};

// An empty font name and invalid colours are not set at all, so the document's own defaults show
// through.
QTextCharFormat charFormat(const RtfCharFormat& f) {
  QTextCharFormat c;
  if (!f.font.isEmpty()) c.setFontFamilies(QStringList{f.font});
  c.setFontPointSize(f.pointSize());
  c.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  c.setFontItalic(f.italic);
  c.setFontUnderline(f.underline);
  c.setFontStrikeOut(f.strike);
  if (f.vertical > 0) c.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (f.vertical < 0) c.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  if (f.color.isValid()) c.setForeground(f.color);
  if (f.background.isValid()) c.setBackground(f.background);
  return c;
}

QTextBlockFormat blockFormat(const RtfParagraph& p) {
  QTextBlockFormat b;
  b.setAlignment(p.alignment);
  b.setLeftMargin(p.leftIndent / kTwipsPerPixel);
  b.setRightMargin(p.rightIndent / kTwipsPerPixel);
  b.setTextIndent(p.firstIndent / kTwipsPerPixel);
  b.setTopMargin(p.spaceBefore / kTwipsPerPixel);
  b.setBottomMargin(p.spaceAfter / kTwipsPerPixel);
  if (p.pageBreakBefore) b.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  if (!p.tabs.isEmpty()) {
    QList<QTextOption::Tab> tabs;
    for (const RtfTab& t : p.tabs) {
      QTextOption::TabType type = QTextOption::LeftTab;
      if (t.kind == RtfTab::Right) type = QTextOption::RightTab;
      if (t.kind == RtfTab::Center) type = QTextOption::CenterTab;
      if (t.kind == RtfTab::Decimal) type = QTextOption::DelimiterTab;
      // A decimal tab aligns at ".", whatever the locale.
      tabs.append(QTextOption::Tab(t.position / kTwipsPerPixel, type,
                                   t.kind == RtfTab::Decimal ? QChar(u'.') : QChar()));
    }
    b.setTabPositions(tabs);
  }
  return b;
}

}  // namespace

QString RtfParagraph::text() const {
  QString s;
  for (const RtfRun& r : runs) s += r.text;
  return s;
}

QString RtfContent::plainText() const {
  QStringList lines;
  lines.reserve(paragraphs.size());
  for (const RtfParagraph& p : paragraphs) lines << p.text();
  QString s = lines.join(QLatin1Char('\n'));
  // Breaks inside a paragraph become "\n" as well, so the result no longer tells \line from \par.
  s.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return s;
}

bool looksLikeRtf(const QByteArray& data) {
  qsizetype i = 0;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n' || data[i] == '\t')) ++i;
  // Only these five bytes are compared. Empty or blank data leaves an empty piece and gives false.
  return data.mid(i, 5) == "{\\rtf";
}

RtfContent parseRtf(const QByteArray& rtf) { return Parser(rtf).run(); }

void fillDocument(const RtfContent& content, QTextDocument& document) {
  document.clear();
  QTextCursor cursor(&document);
  // One edit block makes the whole filling a single change to the document.
  cursor.beginEditBlock();
  bool first = true;
  for (const RtfParagraph& p : content.paragraphs) {
    const QTextBlockFormat b = blockFormat(p);
    const QTextCharFormat end = charFormat(p.endFormat);
    if (first) {
      // A cleared document already has one empty block. Inserting a block for the first paragraph
      // too would leave a blank one on top.
      cursor.setBlockFormat(b);
      // Gives the block itself a font, which decides the height of a paragraph without runs.
      cursor.setBlockCharFormat(end);
      first = false;
    } else {
      cursor.insertBlock(b, end);
    }
    for (const RtfRun& r : p.runs) cursor.insertText(r.text, charFormat(r.format));
  }
  cursor.endEditBlock();
}

// The document is filled even when a problem is returned; an empty result means that none was
// noted.
QString readRtf(const QByteArray& rtf, QTextDocument& document) {
  const RtfContent content = parseRtf(rtf);
  fillDocument(content, document);
  return content.problem;
}

QString rtfPlainText(const QByteArray& rtf) { return parseRtf(rtf).plainText(); }

RtfContent parseRtfText(const QString& rtf) {
  QByteArray bytes;
  bytes.reserve(rtf.size());
  for (QChar c : rtf) {
    if (c.unicode() < 0x80)
      bytes += char(c.unicode());
    else
      // A group of its own keeps the \uc of the text around it.
      bytes += "{\\uc1\\u" + QByteArray::number(c.unicode() > 0x7FFF ? int(c.unicode()) - 0x10000 : int(c.unicode())) + "?}";
  }
  return parseRtf(bytes);
}

QString readRtfText(const QString& rtf, QTextDocument& document) {
  const RtfContent content = parseRtfText(rtf);
  fillDocument(content, document);
  return content.problem;
}

QString rtfEscape(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    switch (u) {
      case u'\\': out += QStringLiteral("\\\\"); continue;
      case u'{': out += QStringLiteral("\\{"); continue;
      case u'}': out += QStringLiteral("\\}"); continue;
      // The space ends the control word and is not shown; without it a following letter would join
      // the word, as in "\tabx".
      case u'\t': out += QStringLiteral("\\tab "); continue;
      case u'\r':
        // A CR LF pair counts as one line break.
        if (i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
        out += QStringLiteral("\\line ");
        continue;
      case u'\n': out += QStringLiteral("\\line "); continue;
      default: break;
    }
    if (u >= 0x20 && u < 0x7F) {
      out += QChar(u);
    } else {
      // \uN takes a signed 16-bit number; the "?" is the fallback that
      // readers without Unicode show (and the others skip).
      const int n = u > 0x7FFF ? int(u) - 0x10000 : int(u);
      out += QStringLiteral("\\u%1?").arg(n);
    }
  }
  return out;
}

}  // namespace kesta::ui
