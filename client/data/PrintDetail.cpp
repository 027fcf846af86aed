/*
 * Prints the records of a table through a text, HTML or RTF template, or through a built-in RTF
 * layout, into a list of output lines. Render creates one Run per print, which loads the lines,
 * puts the markers in order, writes the HTML list table, compiles each line into literal and macro
 * segments and then walks them record by record. Compiling stores line indexes, so the line list
 * must be final before it. A serial number that rises whenever the main table moves tells the
 * other tables when their range is out of date.
 */
#include "client/data/PrintDetail.h"

#include "client/data/Lookups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace kesta::client {

namespace {

const QString kBlankNbsp = QStringLiteral("&nbsp;");

// Markers that stand on a line of their own: blocks and sections.
const QRegularExpression& blockMarker() {
  // The name part excludes brackets and "!", so a match cannot run across two markers on one line.
  static const QRegularExpression re(QStringLiteral(R"(\[([^\[\]!]+)!(start|end|body|footer)\])"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The list table markers; the title marker stays inside its line.
const QRegularExpression& listMarker() {
  static const QRegularExpression re(QStringLiteral(R"(\[\$table\.(start|table|end)\])"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

const QRegularExpression& lineBreak() {
  // The pair "\r\n" comes first in the pattern, so it counts as one break: "a\r\nb" splits into
  // two parts, not three.
  static const QRegularExpression re(QStringLiteral("\r\n|\r|\n"));
  return re;
}

// Strips the folder and the extension: "data/People.db" gives "People". Both kinds of slash are
// accepted, whichever comes last.
QString tableBaseName(const QString& tableName) {
  QString n = tableName.trimmed();
  const int slash = int(std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\'))));
  if (slash >= 0) n = n.mid(slash + 1);
  const int dot = int(n.lastIndexOf(QLatin1Char('.')));
  // A dot in first place is kept, since cutting there would leave an empty name.
  if (dot > 0) n = n.left(dot);
  return n;
}

QString htmlEscape(const QString& s) {
  QString out;
  out.reserve(s.size() + 8);
  // One pass over the source text, so the "&" of an entity just written is not escaped again.
  // Quotes are escaped as well because the result is also put inside attribute values.
  for (const QChar c : s) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      default: out += c;
    }
  }
  return out;
}

// Characters outside ASCII as RTF Unicode escapes (one per UTF-16 unit, as
// a signed 16-bit number, with "?" for readers without Unicode).
void appendRtfChar(QString& out, QChar c) {
  out += QLatin1String("\\u") + QString::number(qint16(c.unicode())) + QLatin1Char('?');
}

// With controlWordsToo the text is data, and its backslashes and braces are escaped. Without it
// the text is template RTF, whose control words must survive, and only characters above 127
// change.
QString rtfEscape(const QString& s, bool controlWordsToo) {
  QString out;
  out.reserve(s.size() + 8);
  for (const QChar c : s) {
    const ushort u = c.unicode();
    if (u > 127) {
      appendRtfChar(out, c);
    } else if (controlWordsToo && (u == '\\' || u == '{' || u == '}')) {
      out += QLatin1Char('\\');
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// Password hashes are never printed: a macro naming one stays as written,
// and lists and the built-in layout leave the field out.
bool secretField(const db::TField& f) { return f.FieldName().compare(QLatin1String("_Password"), Qt::CaseInsensitive) == 0; }

bool lineIs(const QString& line, const char* text) { return line.trimmed().compare(QLatin1String(text), Qt::CaseInsensitive) == 0; }

}  // namespace

// ---- the parts of a template ------------------------------------------------------------------------------

namespace {

// One parsed macro. fieldOf fills the last three members when the macro is first evaluated, so the
// main table's field is searched once and not again for each record.
struct Macro {
  enum Kind { Value, Label, LookupValue, LookupLabel, RecordCount, Tabs, Title };
  Kind kind = Value;
  QString table;  // lower case; empty: the main table
  QString field;
  QString other;
  QString original;  // the macro as written, brackets included
  std::vector<int> tabs;
  // Resolved on first use: whether the table is the main one, and then
  // the main table's field.
  bool resolved = false;
  bool onMain = false;
  db::TField* mainField = nullptr;
};

struct Segment {
  QString text;    // literal text (already in the output's form)
  // An index rather than a pointer, because the macro list still grows, and may move in memory,
  // while the lines are being compiled.
  int macro = -1;  // index into the macros, or -1 for literal text
};

// One template line. The text and the verbatim flag are set when it is loaded or generated; the
// rest is filled in by compile.
struct WorkLine {
  enum Kind { Plain, BlockStart, BlockEnd, Body, Footer, TabsOnly };
  QString text;
  bool verbatim = false;  // put out as it stands (no macros)
  Kind kind = Plain;
  QString table;   // of a marker, lower case
  int match = -1;  // of a block start: its end line
  std::vector<Segment> segments;
  bool hasTab = false;
  QString plainWord;  // RTF: the last "\plain" word group of the line
  QString liWords;    // RTF: every "\li" word of the line
};

WorkLine makeLine(const QString& text, bool verbatim = false) {
  WorkLine w;
  w.text = text;
  w.verbatim = verbatim;
  return w;
}

// One macro's text parsed; nullopt when it fits no form.
std::optional<Macro> parseMacro(const QString& inner, const QString& original) {
  // Works from the outside in: first the "$" forms, then the suffix after "!", then the lookup
  // part after ":", and last the table before ".". For example "orders.city:name!label" becomes a
  // LookupLabel with table "orders", field "city" and other "name". A nullopt makes parseSegments
  // keep the text, brackets included, as literal text.
  Macro m;
  m.original = original;
  QString t = inner.trimmed().toLower();
  if (t.isEmpty()) return std::nullopt;
  if (t.startsWith(QLatin1String("$tabs"))) {
    // Requires a comma straight after the five characters of "$tabs", so a longer word such as
    // "$tabsize" is not taken for it.
    if (t.size() > 5 && t[5] != QLatin1Char(',')) return std::nullopt;
    m.kind = Macro::Tabs;
    // Entries that are not positive numbers are skipped: "$tabs,10,x,0,30" gives the stops 10 and
    // 30. A bare "$tabs" gives an empty list, which switches the tab stops off.
    for (const QString& part : t.mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      bool ok = false;
      const int n = part.trimmed().toInt(&ok);
      if (ok && n > 0) m.tabs.push_back(n);
    }
    return m;
  }
  if (t == QLatin1String("$table.title")) {
    m.kind = Macro::Title;
    return m;
  }
  if (t.startsWith(QLatin1Char('$'))) return std::nullopt;
  bool label = false;
  if (t.endsWith(QLatin1String("!label"))) {
    label = true;
    t.chop(6);
  }
  if (!label && t.endsWith(QLatin1String("!recordcount"))) {
    m.kind = Macro::RecordCount;
    // The 12 characters cut off are "!recordcount". The table must be named here, unlike in a
    // field macro, where an empty table means the main one.
    m.table = t.chopped(12).trimmed();
    if (m.table.isEmpty() || m.table.contains(QLatin1Char('!'))) return std::nullopt;
    return m;
  }
  // The known suffixes are gone by now, so a remaining "!" belongs to no macro form.
  if (t.contains(QLatin1Char('!'))) return std::nullopt;
  QString left = t;
  const int colon = int(t.indexOf(QLatin1Char(':')));
  if (colon >= 0) {
    left = t.left(colon).trimmed();
    m.other = t.mid(colon + 1).trimmed();
    if (m.other.isEmpty() || m.other.contains(QLatin1Char(':'))) return std::nullopt;
    m.kind = label ? Macro::LookupLabel : Macro::LookupValue;
  } else {
    m.kind = label ? Macro::Label : Macro::Value;
  }
  const int dot = int(left.indexOf(QLatin1Char('.')));
  if (dot >= 0) {
    m.table = left.left(dot).trimmed();
    m.field = left.mid(dot + 1).trimmed();
    if (m.table.isEmpty()) return std::nullopt;
  } else {
    m.field = left.trimmed();
  }
  if (m.field.isEmpty() || m.field.contains(QLatin1Char('.'))) return std::nullopt;
  return m;
}

}  // namespace

// ---- one render ------------------------------------------------------------------------------------------------

struct TPrintDetail::Run {
  // A table other than the main one that the template names.
  struct Side {
    db::TTable* table = nullptr;
    std::unique_ptr<db::TTable> owned;
    bool rangeSet = false;
    // The starting value is the largest possible serial, so it differs from the serial of the
    // first record and the first relate sets a range.
    quint64 rangedAt = ~quint64(0);  // the main record serial the range was set for
    // Counts the blocks now walking this table. While it is above zero, macros read the current
    // record and do not set the range anew.
    int inBlock = 0;
  };

  TPrintDetail& pd;
  db::TTable& main;
  TemplateFormat format;
  bool builtIn;
  QString mainName;  // the main table's name without extension, lower case
  std::vector<WorkLine> lines;
  std::vector<Macro> macros;
  QHash<QString, std::shared_ptr<Side>> sides;          // by mapped name; null: none
  QHash<QString, std::shared_ptr<db::TTable>> lookupCopies;  // by database + table
  QHash<QString, QString> lookupCache;
  std::vector<int> tabStops;
  QString rtfPlain, rtfLi;
  bool mainIterating = false;
  quint64 mainSerial = 0;
  bool progress = false;
  int done = 0, total = 0;
  QStringList& out;

  Run(TPrintDetail& p, db::TTable& m, TemplateFormat f, bool b, QStringList& o)
      : pd(p), main(m), format(f), builtIn(b), mainName(tableBaseName(m.TableName).toLower()), out(o) {}

  ~Run() {
    for (auto& s : sides) {
      // Only a table handed over by TableResolver needs its range taken off, since it outlives
      // this render. Private copies go away with their Side.
      if (!s || s->owned || !s->rangeSet || !s->table->Active()) continue;
      try {
        s->table->CancelRange();
      } catch (...) {
      }
    }
  }

  // ---- loading --------------------------------------------------------------------------------------------

  void loadTemplate(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
      throw EPrintDetail("Cannot read the template " + file.toStdString() + ": " + f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // One invalid UTF-8 sequence makes the whole file be read as Latin-1, where each byte is a
    // valid character, so this step cannot fail.
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList split = text.split(lineBreak());
    // The break that ends the last line leaves an empty piece behind it: "a\nb\n" splits into
    // three parts and two are kept.
    if (!split.isEmpty() && split.last().isEmpty()) split.removeLast();
    loadLines(split);
  }

  void loadLines(const QStringList& split) {
    for (const QString& s : split) {
      WorkLine w;
      w.text = s;
      lines.push_back(std::move(w));
    }
  }

  // Verbatim lines skip marker and macro parsing, so brackets in a title or in printed data come
  // out unchanged.
  void addVerbatim(const QString& text) {
    WorkLine w;
    w.text = text;
    w.verbatim = true;
    lines.push_back(std::move(w));
  }
  void addLine(const QString& text) {
    WorkLine w;
    w.text = text;
    lines.push_back(std::move(w));
  }

  // The fields a layout shows: a filter table's columns in their order,
  // any other table's fields; visible ones only.
  std::vector<db::TField*> visibleFields() {
    // Reads the Visible flags as the caller left them. This works only because Render calls the
    // layout builders before it turns the fields visible.
    std::vector<db::TField*> v;
    if (auto* ft = dynamic_cast<TFilterTable*>(&main); ft && ft->ColumnCount() > 0) {
      for (int i = 0; i < ft->ColumnCount(); ++i)
        if (ft->Columns(i)->Visible && !ft->Columns(i)->Internal && !secretField(*ft->Columns(i)))
          v.push_back(ft->Columns(i));
    } else {
      for (int i = 0; i < main.FieldCount(); ++i)
        if (main.Fields(i)->Visible && !main.Fields(i)->Internal && !secretField(*main.Fields(i)))
          v.push_back(main.Fields(i));
    }
    return v;
  }

  // Writes the layout as a template with ordinary markers and macros, which then passes through
  // compile and render like any other. The name!start and name!end lines make the part between
  // them repeat for each record when all are printed.
  void buildBuiltIn() {
    const QString name = tableBaseName(main.TableName);
    for (const QString& l : pd.RTFIntro) addVerbatim(l);
    addVerbatim(pd.RTFTitle + rtfEscape(pd.Title, true) + pd.RTFPlain);
    addVerbatim(QStringLiteral("\\par "));
    addLine(QLatin1Char('[') + name + QStringLiteral("!start]"));
    // The first field is printed whatever its Visible flag says; the loop below then adds the
    // visible fields and passes over the first.
    if (main.FieldCount() > 0) {
      db::TField* first = main.Fields(0);
      const QString n = first->FieldName();
      addLine(pd.RTFPlain + pd.RTFFirstLabel + QLatin1Char('[') + n + QStringLiteral("!label]:") + pd.RTFPlain +
              pd.RTFFirstData + QLatin1Char('[') + n + QLatin1Char(']'));
      for (db::TField* f : visibleFields()) {
        if (f == first) continue;
        const QString fn = f->FieldName();
        addLine(pd.RTFLabel + QLatin1Char('[') + fn + QStringLiteral("!label]:") + pd.RTFPlain + pd.RTFData +
                QLatin1Char('[') + fn + QLatin1Char(']'));
      }
    }
    addVerbatim(QStringLiteral("\\par ") + QString(44, QLatin1Char('-')));
    addVerbatim(QStringLiteral("\\par "));
    addLine(QLatin1Char('[') + name + QStringLiteral("!end]"));
    // Closes the group that the first line of RTFIntro opens. Whoever replaces RTFIntro has to
    // keep the braces in balance.
    addVerbatim(QStringLiteral("}"));
  }

  // ---- HTML preparation -----------------------------------------------------------------------------------

  static bool isMarkerLine(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']'))) return false;
    auto m = blockMarker().match(t);
    if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == t.size()) return true;
    m = listMarker().match(t);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == t.size();
  }

  // Every block, section and list marker on a line of its own; a "<br>"
  // right after a marker goes.
  void splitMarkers() {
    // Cuts each line at its leftmost marker until none is left. "<p>[people!start]<br>Name"
    // becomes the three lines "<p>", "[people!start]" and "Name". Pieces of blank space only are
    // dropped, and a line without a marker is passed on untouched.
    std::vector<WorkLine> result;
    result.reserve(lines.size());
    for (WorkLine& w : lines) {
      if (w.verbatim) {
        result.push_back(std::move(w));
        continue;
      }
      QString rest = w.text;
      bool any = false;
      while (true) {
        const auto a = blockMarker().match(rest);
        const auto b = listMarker().match(rest);
        QRegularExpressionMatch m;
        if (a.hasMatch() && (!b.hasMatch() || a.capturedStart() <= b.capturedStart()))
          m = a;
        else if (b.hasMatch())
          m = b;
        else
          break;
        any = true;
        const QString before = rest.left(m.capturedStart());
        if (!before.trimmed().isEmpty()) result.push_back(makeLine(before));
        result.push_back(makeLine(m.captured(0)));
        rest = rest.mid(m.capturedEnd());
        if (rest.startsWith(QLatin1String("<br>"), Qt::CaseInsensitive)) rest = rest.mid(4);
      }
      if (!any) {
        result.push_back(std::move(w));
      } else if (!rest.trimmed().isEmpty()) {
        result.push_back(makeLine(rest));
      }
    }
    lines = std::move(result);
  }

  // A paragraph that held only a marker goes with it.
  void dropMarkerParagraphs() {
    // The lines are only flagged here and removed afterwards, so the indexes of the neighbours
    // hold during the scan. The first and last lines are not examined because they lack a
    // neighbour on one side.
    std::vector<char> drop(lines.size(), 0);
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      if (lines[i].verbatim || !isMarkerLine(lines[i].text)) continue;
      const QString before = lines[i - 1].text.trimmed();
      const QString after = lines[i + 1].text.trimmed();
      const bool fontPara = before.startsWith(QLatin1String("<p><font"), Qt::CaseInsensitive) &&
                            after.compare(QLatin1String("</font></p>"), Qt::CaseInsensitive) == 0;
      // For the lines "<p>", "[people!start]" and "</p>" only the marker stays. Otherwise an empty
      // paragraph would appear wherever the marker stood.
      const bool plainPara = before.compare(QLatin1String("<p>"), Qt::CaseInsensitive) == 0 &&
                             after.compare(QLatin1String("</p>"), Qt::CaseInsensitive) == 0;
      if (fontPara || plainPara) drop[i - 1] = drop[i + 1] = 1;
    }
    std::vector<WorkLine> kept;
    kept.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
      if (!drop[i]) kept.push_back(std::move(lines[i]));
    lines = std::move(kept);
  }

  static int findLine(const std::vector<WorkLine>& v, const char* text, int from = 0) {
    for (int i = from; i < int(v.size()); ++i)
      if (!v[size_t(i)].verbatim && lineIs(v[size_t(i)].text, text)) return i;
    return -1;
  }

  QString fontTag() const {
    return QStringLiteral("<font color=\"#000080\" size=\"1\" face=\"Arial\">");
  }

  QString firstFieldText() { return main.FieldCount() > 0 ? main.Fields(0)->DisplayText() : QString(); }

  // The target of the links in the list table. Both sides are built from the table's base name,
  // ".Det." and the first field's text, so a change to one must be made to the other.
  QString anchorLine() {
    return QStringLiteral("<a name=\"") + htmlEscape(tableBaseName(main.TableName)) + QStringLiteral(".Det.") +
           htmlEscape(firstFieldText()) + QStringLiteral("\"></a>");
  }

  // The list table, or its removal. Returns the line after the list part
  // (where its end marker was), or -1 when no list table was written.
  int prepareListTable() {
    // The end marker is searched only after the start marker, so a stray end marker before it is
    // not paired with it.
    const int start = findLine(lines, "[$table.start]");
    const int end = start >= 0 ? findLine(lines, "[$table.end]", start + 1) : -1;
    const bool write = format == TemplateFormat::Html && pd.PrintAll && (pd.Options & tpoWriteTable) && start >= 0 &&
                       end >= 0;
    if (!write) {
      // Without a list table the whole part goes, markers included. If its end marker is missing,
      // only the start line is removed and the text after it stays.
      if (start >= 0) lines.erase(lines.begin() + start, end >= 0 ? lines.begin() + end + 1 : lines.begin() + start + 1);
      return -1;
    }
    // The rows are collected apart from the template and marked verbatim, so a value such as
    // "[name]" in a record is printed and not taken for a macro.
    std::vector<WorkLine> table;
    const QString name = tableBaseName(main.TableName);
    if (pd.Options & tpoLinkToList)
      table.push_back(makeLine(QStringLiteral("<a name=\"") + htmlEscape(name) + QStringLiteral(".List\"></a>"), true));
    table.push_back(makeLine(QStringLiteral("<table border=\"") + ((pd.Options & tpoCellBorder) ? QLatin1Char('1') : QLatin1Char('0')) +
                                 QStringLiteral("\" cellpadding=\"2\" cellspacing=\"0\" align=center>"),
                             true));
    const std::vector<db::TField*> fields = visibleFields();
    QString header = QStringLiteral("<tr>");
    for (db::TField* f : fields) {
      header += pd.MinColWidth > 0 ? QStringLiteral("<th Width=\"%1\">").arg(pd.MinColWidth) : QStringLiteral("<th>");
      header += fontTag() + kBlankNbsp + htmlEscape(labelOf(*f)) + kBlankNbsp + QStringLiteral("</font></th>");
    }
    header += QStringLiteral("</tr>");
    table.push_back(makeLine(header, true));
    // Links need the detail anchors to point to, so there are none when the details are left out.
    const bool links = (pd.Options & tpoLinktoDetail) && !(pd.Options & tpoNoDetail);
    // With details, renderRecord reports one step per record. Counting the rows as well would
    // bring 20 records to 40 steps out of a total of 20.
    const bool counting = (pd.Options & tpoNoDetail) != 0;
    for (main.First(); !main.Eof(); main.Next()) {
      QString row = QStringLiteral("<tr>");
      bool firstCell = true;
      for (db::TField* f : fields) {
        const Qt::Alignment a = f->Alignment & Qt::AlignHorizontal_Mask;
        row += (a & Qt::AlignRight)     ? QStringLiteral("<TD align=\"right\">")
               : (a & Qt::AlignHCenter) ? QStringLiteral("<TD align=\"center\">")
                                        : QStringLiteral("<TD>");
        const QString text = valueText(*f);
        // An empty value becomes a non-breaking space, so that the cell still has content.
        QString cell = text.isEmpty() ? kBlankNbsp : formatValue(text);
        // The first visible cell carries the link, but its target comes from the table's first
        // field, which need not be the one shown. The fragment is percent-encoded, so a key "A 1"
        // is linked as "A%201".
        if (firstCell && links)
          cell = QStringLiteral("<a href=\"#") + htmlEscape(name) + QStringLiteral(".Det.") +
                 QString::fromLatin1(QUrl::toPercentEncoding(firstFieldText())) + QStringLiteral("\">") + cell +
                 QStringLiteral("</a>");
        row += fontTag() + cell + QStringLiteral("</font></TD>");
        firstCell = false;
      }
      row += QStringLiteral("</tr>");
      table.push_back(makeLine(row, true));
      if (counting) step();
    }
    table.push_back(makeLine(QStringLiteral("</table>"), true));
    const int tableLine = findLine(lines, "[$table.table]", start + 1);
    // Remove the end marker first, so that the earlier indexes hold.
    lines.erase(lines.begin() + end);
    // Example with start 3, table marker 5, end 7 and 10 table lines: after begins at 6 and the
    // insert adds 9, giving 15. The line that stood at 8 is then at 15, once both outer markers
    // are gone and 10 lines have replaced one.
    int after = end - 1;  // the end marker's place, now that the start marker goes too
    // A table marker behind the end marker does not count. The text between the markers is then
    // kept, but no table is inserted.
    if (tableLine >= 0 && tableLine < end) {
      const int n = int(table.size());
      lines.erase(lines.begin() + tableLine);
      lines.insert(lines.begin() + tableLine, std::make_move_iterator(table.begin()), std::make_move_iterator(table.end()));
      after += n - 1;
    }
    lines.erase(lines.begin() + start);
    return after;
  }

  // Non-HTML templates have no list table: its lines go.
  void removeListLines() {
    const int start = findLine(lines, "[$table.start]");
    if (start < 0) return;
    const int end = findLine(lines, "[$table.end]", start + 1);
    lines.erase(lines.begin() + start, end >= 0 ? lines.begin() + end + 1 : lines.begin() + start + 1);
  }

  // ---- compiling the lines --------------------------------------------------------------------------------

  void compile() {
    // Takes "\plain" with the control words that follow directly, such as "\plain\f0\fs20". The
    // look-ahead rejects longer words that merely begin with "plain".
    static const QRegularExpression plainRe(QStringLiteral(R"(\\plain(?![a-zA-Z])(?:\\[a-zA-Z]+-?\d*)*)"));
    static const QRegularExpression liRe(QStringLiteral(R"(\\li-?\d+(?![a-zA-Z]))"));
    static const QRegularExpression tabsOnly(QStringLiteral(R"(^\s*\[\s*\$tabs[^\]]*\]\s*$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    std::vector<int> blockStack;
    for (size_t i = 0; i < lines.size(); ++i) {
      WorkLine& w = lines[i];
      if (w.verbatim) {
        // One literal segment holds the text exactly as it is, without the RTF escaping that
        // addLiteral does.
        w.segments.push_back(Segment{w.text});
        continue;
      }
      const auto marker = blockMarker().match(w.text);
      if (marker.hasMatch()) {
        w.table = marker.captured(1).trimmed().toLower();
        const QString what = marker.captured(2).toLower();
        if (what == QLatin1String("start")) {
          w.kind = WorkLine::BlockStart;
          blockStack.push_back(int(i));
        } else if (what == QLatin1String("end")) {
          w.kind = WorkLine::BlockEnd;
          // Searches from the innermost open block outwards, so with nested blocks of the same
          // name an end marker closes the latest one. An end marker whose name is not open pairs
          // with nothing and prints nothing.
          for (int k = int(blockStack.size()) - 1; k >= 0; --k) {
            if (lines[size_t(blockStack[size_t(k)])].table == w.table) {
              lines[size_t(blockStack[size_t(k)])].match = int(i);
              blockStack.resize(size_t(k));
              break;
            }
          }
        } else {
          w.kind = what == QLatin1String("body") ? WorkLine::Body : WorkLine::Footer;
        }
        // A marker line gets no segments, so other text on it is not printed. In HTML such text
        // already has lines of its own through splitMarkers.
        continue;
      }
      if (tabsOnly.match(w.text).hasMatch()) w.kind = WorkLine::TabsOnly;
      if (format == TemplateFormat::Rtf) {
        // The last "\plain" group wins, while all "\li" words are collected. formatValue uses both
        // to restore the look of the text after a break inside a value.
        auto it = plainRe.globalMatch(w.text);
        while (it.hasNext()) w.plainWord = it.next().captured(0);
        auto li = liRe.globalMatch(w.text);
        while (li.hasNext()) w.liWords += li.next().captured(0);
      }
      w.hasTab = w.text.contains(QLatin1Char('\t'));
      parseSegments(w);
    }
    // A block still open at the end of the template runs to its last line.
    for (int open : blockStack) lines[size_t(open)].match = int(lines.size());
  }

  void addLiteral(WorkLine& w, const QString& text) {
    if (text.isEmpty()) return;
    const QString t = format == TemplateFormat::Rtf ? rtfEscape(text, false) : text;
    // Neighbouring literals are merged, so a bracketed text that is no macro does not split the
    // line into more segments.
    if (!w.segments.empty() && w.segments.back().macro < 0)
      w.segments.back().text += t;
    else
      w.segments.push_back(Segment{t});
  }

  void parseSegments(WorkLine& w) {
    const QString& s = w.text;
    int pos = 0;
    while (pos < s.size()) {
      const int open = int(s.indexOf(QLatin1Char('['), pos));
      if (open < 0) break;
      int close = int(s.indexOf(QLatin1Char(']'), open + 1));
      if (close < 0) break;
      // The macro begins at the last "[" before its "]".
      const int inner = int(s.lastIndexOf(QLatin1Char('['), close));
      addLiteral(w, s.mid(pos, inner - pos));
      const QString original = s.mid(inner, close - inner + 1);
      if (auto m = parseMacro(s.mid(inner + 1, close - inner - 1), original)) {
        macros.push_back(std::move(*m));
        w.segments.push_back(Segment{QString(), int(macros.size()) - 1});
      } else {
        addLiteral(w, original);
      }
      pos = close + 1;
    }
    addLiteral(w, s.mid(pos));
  }

  // ---- values -----------------------------------------------------------------------------------------------

  static QString labelOf(const db::TField& f) {
    return f.DisplayLabel.isEmpty() ? TFilterTable::MakeDisplayLabel(f.FieldName()) : f.DisplayLabel;
  }

  static QString valueText(const db::TField& f) {
    if (f.DataType() == db::FieldType::Memo) return f.AsString();
    return f.DisplayText();
  }

  // A value escaped for the format, its lines joined as the format breaks them.
  QString formatValue(const QString& raw) {
    if (format == TemplateFormat::Text) return raw;
    if (!raw.contains(QLatin1Char('\n')) && !raw.contains(QLatin1Char('\r'))) return TPrintDetail::escape(raw, format);
    const QStringList parts = raw.split(lineBreak());
    QString out = TPrintDetail::escape(parts[0], format);
    for (int i = 1; i < parts.size(); ++i) {
      if (format == TemplateFormat::Html) {
        out += QStringLiteral("\r\n<br>");
      } else if (i == 1) {
        out += QStringLiteral("\r\n\\par \\pard") + rtfLi + rtfPlain + QLatin1Char(' ');
      } else {
        out += QStringLiteral("\r\n\\line ");
      }
      out += TPrintDetail::escape(parts[i], format);
    }
    // The "\pard" before the second line has reset the paragraph format, so the built-in layout
    // sets its hanging indent and tab stop again.
    if (builtIn && format == TemplateFormat::Rtf) out += pd.RTFDefaultLine;
    return out;
  }

  // Decides by name alone, in lower case and without extension. Through the lookup map an alias
  // can also mean the main table.
  bool isMain(const QString& name) const {
    if (name.isEmpty() || name == mainName) return true;
    return pd.Lookups && pd.Lookups->MapTableName(name) == mainName;
  }

  // Limits direct opening to names of ASCII letters, digits and underscores, so a template name
  // with a slash or dot is not opened as a table in side.
  static bool plainName(const QString& n) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(n).hasMatch();
  }

  // Opens a separate read-only table, so moving its cursor does not disturb the table object it
  // was copied from.
  std::unique_ptr<db::TTable> openCopy(const QString& database, const QString& table) {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = database;
    t->TableName = table;
    t->ReadOnly = true;
    t->Open();
    return t;
  }

  // The table a block, a record count or a field macro of another table
  // reads, or null when the name names none.
  Side* side(const QString& name) {
    // The name is resolved in a fixed order: the table TableResolver gives, then a private copy of
    // the registry's lookup table, then a copy of a table of that name in the main table's
    // database.
    const QString mapped = pd.Lookups ? pd.Lookups->MapTableName(name) : name.toLower();
    auto it = sides.constFind(mapped);
    if (it != sides.constEnd()) return it.value().get();
    std::shared_ptr<Side> s;
    try {
      db::TTable* given = pd.TableResolver ? pd.TableResolver(mapped) : nullptr;
      if (given) {
        if (!given->Active()) given->Open();
        s = std::make_shared<Side>();
        s->table = given;
      } else {
        QString database, table;
        if (TFilterTable* lookup = pd.Lookups ? pd.Lookups->TableOf(mapped) : nullptr) {
          database = lookup->DatabaseName;
          table = lookup->TableName;
        } else if (plainName(mapped) && main.database().tableExists(mapped.toStdString())) {
          database = main.DatabaseName;
          table = mapped;
        }
        if (!table.isEmpty()) {
          s = std::make_shared<Side>();
          s->owned = openCopy(database, table);
          s->table = s->owned.get();
        }
      }
    } catch (const EPrintDetail&) {
      throw;
    } catch (const std::exception& e) {
      throw EPrintDetail("Cannot open the table " + name.toStdString() + " of the template: " + describeError(e));
    }
    // A name that leads nowhere is stored as null too, so it is searched once per render and not
    // for each record.
    sides.insert(mapped, s);
    return s.get();
  }

  // The side table ranged on the records of the current main record.
  void relate(Side& s) {
    // Works once per main record. While the serial is unchanged the range is kept, so several
    // macros on one line do not set it again.
    if (s.rangedAt == mainSerial) return;
    const engine::Value key = main.FieldCount() > 0 ? main.Fields(0)->Value() : engine::Value();
    // Lower and upper bound are the same value, the main table's first field, which leaves just
    // the records with that key.
    s.table->SetRange({key}, {key});
    s.rangeSet = true;
    s.rangedAt = mainSerial;
  }

  // Has to follow each move of the main table during rendering. Without it relate would keep the
  // range of the previous record, and the next record would print the wrong related data.
  void mainMoved() { ++mainSerial; }

  // The table and field of a value or label macro; false when unknown.
  bool fieldOf(Macro& m, bool value, db::TTable*& table, db::TField*& field, bool& empty) {
    empty = false;
    table = nullptr;
    if (!m.resolved) {
      m.resolved = true;
      m.onMain = isMain(m.table);
      // If the main table lacks the field, or the field is secret, mainField stays null and the
      // macro is printed as written.
      if (m.onMain) {
        m.mainField = main.FindField(m.field);
        if (m.mainField && secretField(*m.mainField)) m.mainField = nullptr;
      }
    }
    if (m.onMain) {
      table = &main;
      field = m.mainField;
      return field != nullptr;
    }
    // A table in the lookup registry is read at its own current position and not ranged on the
    // main record; only tables from side are.
    if (TFilterTable* lookup = pd.Lookups ? pd.Lookups->MapName(m.table) : nullptr) {
      if (!lookup->Active()) {
        // OpenRoutine may decline by returning false, and the macro then stays as written. Without
        // a routine the table is opened here, and the comma expression makes that count as
        // success.
        if (pd.Lookups->OpenRoutine ? !pd.Lookups->OpenRoutine(*lookup) : (lookup->Open(), false)) return false;
      }
      table = lookup;
    } else if (Side* s = side(m.table)) {
      if (s->inBlock == 0) relate(*s);
      table = s->table;
    } else {
      return false;
    }
    field = table->FindField(m.field);
    if (!field || secretField(*field)) return false;
    // A table other than the main one positioned after its last record
    // (or without related records) gives an empty value.
    if (value && table->Eof()) empty = true;
    return true;
  }

  // The lookup table of a field: the list that serves it, or the one the
  // lookup map names for "table.field".
  TFilterTable* lookupOf(const db::TTable& table, const db::TField& field) {
    if (!pd.Lookups) return nullptr;
    // A list bound to the field wins over the lookup map.
    if (TLookupItem* item = pd.Lookups->TableForField(table.TableName, field.FieldName())) return item->table;
    const QString key = tableBaseName(table.TableName).toLower() + QLatin1Char('.') + field.FieldName().toLower();
    const QString mapped = pd.Lookups->MapTableName(key);
    // The map returning the key unchanged is read as having no entry for it.
    return mapped != key ? pd.Lookups->TableOf(mapped) : nullptr;
  }

  // A private copy of a lookup table on its primary index, so that the
  // registry's table (bound to windows) never moves.
  db::TTable* lookupCopy(const TFilterTable& lookup) {
    // The line break between the two names keeps different pairs from joining to the same key.
    // Each lookup table is thus opened once per render, and its copy stays open until the Run
    // ends.
    const QString key = lookup.DatabaseName + QLatin1Char('\n') + lookup.TableName;
    auto it = lookupCopies.constFind(key);
    if (it != lookupCopies.constEnd()) return it.value().get();
    std::shared_ptr<db::TTable> copy;
    try {
      copy = openCopy(lookup.DatabaseName, lookup.TableName);
    } catch (const std::exception& e) {
      throw EPrintDetail("Cannot open the lookup table " + lookup.TableName.toStdString() + ": " + describeError(e));
    }
    lookupCopies.insert(key, copy);
    return copy.get();
  }

  // The macro's text, escaped; nullopt keeps the macro as written.
  std::optional<QString> evaluate(Macro& m) {
    switch (m.kind) {
      case Macro::Tabs:
        // The stops stay in force for later lines until another "$tabs" macro replaces them. The
        // macro itself prints nothing.
        tabStops = m.tabs;
        return QString();
      case Macro::Title:
        return formatValue(pd.TableTitle);
      case Macro::RecordCount: {
        if (isMain(m.table)) return QString::number(main.RecordCount());
        Side* s = side(m.table);
        if (!s) return std::nullopt;
        // Inside a block of the same table the range was already set when the block began, so it
        // is left alone.
        if (s->inBlock == 0) relate(*s);
        return QString::number(s->table->RecordCount());
      }
      case Macro::Value:
      case Macro::Label: {
        db::TTable* table;
        db::TField* field;
        bool empty;
        if (!fieldOf(m, m.kind == Macro::Value, table, field, empty)) return std::nullopt;
        if (m.kind == Macro::Label) return formatValue(labelOf(*field));
        return empty ? QString() : formatValue(valueText(*field));
      }
      case Macro::LookupValue:
      case Macro::LookupLabel: {
        db::TTable* table;
        db::TField* field;
        bool empty;
        if (!fieldOf(m, true, table, field, empty)) return std::nullopt;
        TFilterTable* lookup = lookupOf(*table, *field);
        if (!lookup) return std::nullopt;
        db::TTable* copy = lookupCopy(*lookup);
        db::TField* other = copy->FindField(m.other);
        if (!other || secretField(*other)) return std::nullopt;
        if (m.kind == Macro::LookupLabel) {
          // The registry's field is preferred for its caption, as the private copy knows only what
          // opening the table gives it.
          db::TField* shown = lookup->Active() ? lookup->FindField(m.other) : nullptr;
          return formatValue(labelOf(shown ? *shown : *other));
        }
        const QString keyText = empty ? QString() : field->AsString();
        // An empty key has nothing to look up and gives empty text. The macro as written appears
        // only when a table or field is not found.
        if (keyText.isEmpty()) return QString();
        const QString cacheKey = lookup->TableName + QLatin1Char('\n') + other->FieldName() + QLatin1Char('\n') + keyText;
        auto hit = lookupCache.constFind(cacheKey);
        if (hit != lookupCache.constEnd()) return hit.value();
        QString result;
        // A key without a record leaves the result empty. That is cached as well, so a missing key
        // is searched only once.
        if (copy->FindKey({engine::Value(keyText.toStdString())})) result = formatValue(valueText(*other));
        lookupCache.insert(cacheKey, result);
        return result;
      }
    }
    return std::nullopt;
  }

  // ---- rendering ---------------------------------------------------------------------------------------------

  void applyTabs(QString& line) const {
    QString out;
    out.reserve(line.size() + 16);
    size_t tab = 0;
    int column = 0;
    for (const QChar c : line) {
      if (c == QLatin1Char('\t') && tab < tabStops.size()) {
        const int stop = tabStops[tab++];
        // Text already at or past its stop gets no space, yet the tab is used up and the next one
        // goes to the next stop. Tabs beyond the last stop stay in the line.
        if (column < stop) {
          out += QString(stop - column, QLatin1Char(' '));
          column = stop;
        }
        continue;
      }
      if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
        // A value may bring several lines with it, and each of them starts again at the first
        // stop.
        column = 0;
        tab = 0;
      } else {
        ++column;
      }
      out += c;
    }
    line = out;
  }

  void renderLine(WorkLine& w) {
    // Set before the segments are evaluated, because a value on this line with breaks in it
    // already needs the line's own format.
    if (!w.plainWord.isEmpty()) rtfPlain = w.plainWord;
    if (!w.liWords.isEmpty()) rtfLi = w.liWords;
    QString line;
    for (const Segment& s : w.segments) {
      if (s.macro < 0) {
        line += s.text;
        continue;
      }
      Macro& m = macros[size_t(s.macro)];
      if (auto v = evaluate(m))
        line += *v;
      else
        line += format == TemplateFormat::Rtf ? rtfEscape(m.original, false) : m.original;
    }
    // The segments had to be evaluated first, since that is what sets the new tab stops; only the
    // output line is left out.
    if (w.kind == WorkLine::TabsOnly) return;
    if (format == TemplateFormat::Text && w.hasTab && !tabStops.empty()) applyTabs(line);
    out.append(line);
  }

  void step() {
    ++done;
    // Returning false from OnPercentChange cancels by exception. The guards in Render then restore
    // the fields and report the stop, and Lines stays empty.
    if (progress && pd.OnPercentChange && !pd.OnPercentChange(done, total))
      throw EPrintDetail("The report was cancelled.");
  }

  // Prints the lines from "from" up to but not including "to". Blocks nest through the recursion
  // with renderBlock.
  void renderRange(int from, int to) {
    for (int i = from; i < to; ++i) {
      WorkLine& w = lines[size_t(i)];
      switch (w.kind) {
        case WorkLine::BlockStart: {
          const int end = std::min(w.match, to);
          renderBlock(w.table, i + 1, end);
          i = end;
          break;
        }
        case WorkLine::BlockEnd:
        case WorkLine::Body:
        case WorkLine::Footer:
          break;
        default:
          renderLine(w);
      }
    }
  }

  void renderRecord(int from, int to) {
    if (format == TemplateFormat::Html) out.append(anchorLine());
    // Marks that the main table is being walked already. A main-table block inside the record then
    // prints once for this record and does not start a second walk.
    const bool was = mainIterating;
    mainIterating = true;
    renderRange(from, to);
    mainIterating = was;
    step();
  }

  void renderBlock(const QString& table, int from, int to) {
    if (isMain(table)) {
      // Also the way a single record is printed: without PrintAll the block is simply run once for
      // the current record.
      if (mainIterating || !pd.PrintAll) {
        renderRange(from, to);
        return;
      }
      for (main.First(); !main.Eof(); main.Next()) {
        mainMoved();
        renderRecord(from, to);
      }
      return;
    }
    Side* s = side(table);
    // A block whose table is unknown is skipped with all its lines, whereas an unknown field macro
    // stays visible.
    if (!s) return;
    relate(*s);
    db::TTable& t = *s->table;
    // Raised during the walk, so macros in the block read the record it stands on. The handler
    // lowers it again on an exception, such as a cancel.
    ++s->inBlock;
    try {
      for (t.First(); !t.Eof(); t.Next()) renderRange(from, to);
    } catch (...) {
      --s->inBlock;
      throw;
    }
    --s->inBlock;
  }

  // Whether a main-table block stands anywhere in [from, to).
  bool hasMainBlock(int from, int to) const {
    for (int i = from; i < to; ++i)
      if (lines[size_t(i)].kind == WorkLine::BlockStart && isMain(lines[size_t(i)].table)) return true;
    return false;
  }

  int topLevel(WorkLine::Kind kind, int from = 0) const {
    for (int i = from; i < int(lines.size()); ++i) {
      const WorkLine& w = lines[size_t(i)];
      if (w.kind == WorkLine::BlockStart) {
        // Jumps to the block's end marker, so a body or footer marker inside a block is not taken
        // for a section of the template.
        i = w.match;
        continue;
      }
      if (w.kind == kind && isMain(w.table)) return i;
    }
    return -1;
  }

  void render(int listEnd) {
    const int n = int(lines.size());
    if (pd.PrintAll) main.First();
    // Raises the serial above its starting value even when a single record is printed, so the
    // first use of a side table sets its range.
    mainMoved();
    if (listEnd >= 0 && (pd.Options & tpoNoDetail)) {
      // The list table part, then what follows the main table's end marker
      // (or its footer); without either, the rest once.
      renderRange(0, listEnd);
      int next = -1;
      // The records have been printed by the list, so everything up to the main block's end marker
      // is passed over and only what follows it is printed.
      for (int i = listEnd; i < n && next < 0; ++i)
        if (lines[size_t(i)].kind == WorkLine::BlockEnd && isMain(lines[size_t(i)].table)) next = i + 1;
      if (next < 0) {
        const int footer = topLevel(WorkLine::Footer, listEnd);
        next = footer >= 0 ? footer + 1 : listEnd;
      }
      // Goes back to the first record, so macros after the skipped part have a record to read.
      if (pd.PrintAll) main.First();
      mainMoved();
      renderRange(next, n);
      return;
    }
    // Sections: a body marker, and a footer marker (if any) after it.
    int body = topLevel(WorkLine::Body);
    const int firstFooter = topLevel(WorkLine::Footer);
    // A footer in front of the body does not make a valid pair. The template is then printed as
    // one whole, and the marker lines print nothing.
    if (firstFooter >= 0 && firstFooter < body) body = -1;
    const int footerAfter = body >= 0 ? firstFooter : -1;
    if (body >= 0) {
      const int bodyEnd = footerAfter >= 0 ? footerAfter : n;
      renderRange(0, body);
      if (pd.PrintAll) {
        for (main.First(); !main.Eof(); main.Next()) {
          mainMoved();
          renderRecord(body + 1, bodyEnd);
        }
        // The loop has run past the last record. Going back to it gives the macros in the footer
        // part a record to read, and mainMoved lets the side tables follow.
        main.Last();
        mainMoved();
      } else {
        renderRange(body + 1, bodyEnd);
      }
      if (footerAfter >= 0) renderRange(footerAfter + 1, n);
      return;
    }
    // The whole template is the body. A main-table block in it repeats the
    // records itself; otherwise the template is repeated for each record.
    if (pd.PrintAll && !hasMainBlock(0, n)) {
      for (main.First(); !main.Eof(); main.Next()) {
        mainMoved();
        renderRecord(0, n);
      }
      return;
    }
    renderRange(0, n);
  }
};

// ---- TPrintDetail ----------------------------------------------------------------------------------------------

TPrintDetail::TPrintDetail() {
  // The first line opens the RTF group that buildBuiltIn closes. Sizes follow the RTF units:
  // "\fs20" is in half-points, so 10 points, and "\li2880" is in twips, 1440 to the inch, so an
  // indent of two inches.
  RTFIntro = {QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"),
              QStringLiteral("\\pard\\plain\\f0\\fs20")};
  RTFTitle = QStringLiteral("\\pard\\plain\\f0\\fs28\\b ");
  RTFPlain = QStringLiteral("\\plain\\f0\\fs20 ");
  // Unlike RTFLabel this has no leading "\par", because the line before each record has already
  // ended the paragraph.
  RTFFirstLabel = QStringLiteral("\\pard\\li2880\\fi-2880\\tx2880\\b ");
  RTFFirstData = QStringLiteral("\\tab ");
  RTFLabel = QStringLiteral("\\par\\pard\\li2880\\fi-2880\\tx2880\\b ");
  RTFData = QStringLiteral("\\tab ");
  RTFDefaultLine = QStringLiteral("\\pard\\li2880\\fi-2880\\tx2880");
  PrintFilters = {QStringLiteral("Text Files (*.txt)|*.txt"), QStringLiteral("RTF Files (*.rtf)|*.rtf"),
                  QStringLiteral("HTML Files (*.htm;*.html)|*.htm;*.html")};
}

TPrintDetail::~TPrintDetail() = default;

void TPrintDetail::setTemplateDir(const QString& dir) {
  templateDir_ = dir;
  // The stored folder ends in a slash, so a file name can be added directly. An empty folder stays
  // empty, which makes the refresh leave the list empty.
  if (!templateDir_.isEmpty() && !templateDir_.endsWith(QLatin1Char('/'))) templateDir_ += QLatin1Char('/');
  RefreshTemplateList();
}

void TPrintDetail::RefreshTemplateList() {
  templateList_.clear();
  if (templateDir_.isEmpty()) return;
  const QDir dir(templateDir_);
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase))
    if (formatOfExtension(fi.suffix())) templateList_ << fi.fileName();
}

std::optional<TemplateFormat> TPrintDetail::formatOfExtension(const QString& extension) {
  const QString e = extension.toLower();
  if (e == QLatin1String("txt")) return TemplateFormat::Text;
  if (e == QLatin1String("rtf")) return TemplateFormat::Rtf;
  if (e == QLatin1String("htm") || e == QLatin1String("html")) return TemplateFormat::Html;
  return std::nullopt;
}

TemplateFormat TPrintDetail::formatOf(const QString& file) {
  const QString name = QFileInfo(file).fileName();
  // The last dot counts, and case is ignored: "list.final.HTM" is HTML. A name without a dot, or
  // with an unknown ending, throws.
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  if (dot >= 0)
    if (auto f = formatOfExtension(name.mid(dot + 1))) return *f;
  throw EPrintDetail("Unknown template format: " + file.toStdString());
}

QString TPrintDetail::extensionOf(TemplateFormat format) {
  switch (format) {
    case TemplateFormat::Text: return QStringLiteral("txt");
    case TemplateFormat::Html: return QStringLiteral("htm");
    // RTF leaves the switch for the return below it, which also serves as the default.
    case TemplateFormat::Rtf: break;
  }
  return QStringLiteral("rtf");
}

// A template for the list table alone. The title in the heading lies between the list markers and
// goes with them when no list is written.
QStringList TPrintDetail::builtInTableTemplate() {
  return {QStringLiteral("<html>"),
          QStringLiteral("<head><meta charset=\"utf-8\"><title>[$table.title]</title></head>"),
          QStringLiteral("<body>"),
          QStringLiteral("[$table.start]"),
          QStringLiteral("<h2>[$table.title]</h2>"),
          QStringLiteral("[$table.table]"),
          QStringLiteral("[$table.end]"),
          QStringLiteral("</body>"),
          QStringLiteral("</html>")};
}

QString TPrintDetail::escape(const QString& text, TemplateFormat format) {
  switch (format) {
    case TemplateFormat::Text: return text;
    case TemplateFormat::Html: return htmlEscape(text);
    case TemplateFormat::Rtf: return rtfEscape(text, true);
  }
  return text;
}

// Each line ends with eol, the last one too. Breaks inside a line are changed to the same form, so
// the "\r\n<br>" from formatValue becomes "\n<br>" in an HTML file.
QString TPrintDetail::joinLines(const QStringList& lines, const QString& eol) {
  QString text;
  for (const QString& line : lines) {
    QString l = line;
    if (l.contains(QLatin1Char('\r')) || l.contains(QLatin1Char('\n'))) l.replace(lineBreak(), eol);
    text += l;
    text += eol;
  }
  return text;
}

void TPrintDetail::writeLines(const QString& path, const QStringList& lines, TemplateFormat format) {
  const QString eol = format == TemplateFormat::Rtf ? QStringLiteral("\r\n") : QStringLiteral("\n");
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
  // an existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw EPrintDetail("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
  file.write(joinLines(lines, eol).toUtf8());
  if (!file.commit()) throw EPrintDetail("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

void TPrintDetail::Render() {
  // The progress callbacks run in the middle of a render and could call this again. Such a call
  // returns at once and does not touch Lines.
  if (rendering_) return;
  rendering_ = true;
  struct Busy {
    bool& flag;
    ~Busy() { flag = false; }
  } busy{rendering_};
  Lines.clear();
  if (!MainTable) throw EPrintDetail("There is no table to print.");
  db::TTable& main = *MainTable;

  // 1. The template and its format.
  const bool builtIn = TemplateFile.trimmed().isEmpty();
  const TemplateFormat format = builtIn ? TemplateFormat::Rtf : formatOf(TemplateFile);
  format_ = format;
  QStringList output;
  Run run(*this, main, format, builtIn, output);
  if (!builtIn) {
    if (TemplateText.isEmpty())
      run.loadTemplate(TemplateFile);
    else
      run.loadLines(TemplateText);
  }

  // 3. Records.
  if (!main.Active() || main.IsEmpty()) throw EPrintDetail("There are not records to print.");

  // Progress around a render of all records.
  struct Progress {
    TPrintDetail& pd;
    bool on = false;
    ~Progress() {
      if (on && pd.OnPercentStop) pd.OnPercentStop();
    }
  } progress{*this};
  if (PrintAll) {
    run.progress = true;
    run.total = main.RecordCount();
    // Set before OnPercentStart is called, so OnPercentStop follows even if the start callback
    // throws.
    progress.on = true;
    if (OnPercentStart) OnPercentStart(run.total);
  }

  int listEnd = -1;
  if (builtIn) {
    run.buildBuiltIn();
  } else if (format == TemplateFormat::Html) {
    // The order matters: dropMarkerParagraphs recognises markers only on lines of their own, and
    // prepareListTable returns a line position that later removals would make wrong.
    run.splitMarkers();
    run.dropMarkerParagraphs();
    listEnd = run.prepareListTable();
  } else {
    run.removeListLines();
  }
  run.compile();

  // 4. Every field visible but those kept hidden; restored afterwards.
  struct Visibility {
    std::vector<std::pair<db::TField*, bool>> saved;
    ~Visibility() {
      for (auto& [f, v] : saved) f->Visible = v;
    }
  } visibility;
  // This comes after the list table and the built-in layout are built, because both choose their
  // columns by the Visible flags changed here. The saved flags return when Render ends, also by an
  // exception.
  for (int i = 0; i < main.FieldCount(); ++i) {
    db::TField* f = main.Fields(i);
    visibility.saved.emplace_back(f, f->Visible);
    if (f->Tag != db::tag::KeepHidden) f->Visible = true;
  }

  // 5. The sections and blocks.
  if (main.IsEmpty()) throw EPrintDetail("There are not records to print.");
  run.render(listEnd);
  // The output is handed over only after a complete render, so a failed one does not leave half a
  // report in Lines.
  Lines = std::move(output);
}

}  // namespace kesta::client
