#pragma once
// Reading Rich Text Format (RTF) into a QTextDocument, and writing text as
// escaped RTF.
//
// Qt reads HTML and Markdown but not RTF, while report templates, the
// built-in report layout and documents that users save from word processors
// are RTF. The reader understands what those produce: groups, the font and
// colour tables, character formatting (\b \i \ul \ulnone \strike \plain \fs
// \f \cf \highlight \cb \super \sub), paragraph formatting (\pard \ql \qr
// \qc \qj \li \ri \fi \sb \sa and tab stops \tx with \tqr \tqc \tqdec),
// \par \line \tab \page, escaped characters (\\ \{ \} and \'hh in the
// document's code page: \ansi, \ansicpg, or a font's \fcharset), Unicode
// characters \uN with \ucN fallback skipping, and the usual special
// characters (\emdash, \bullet, \lquote, \~ and so on). Unknown control words
// are ignored; "{\*..." groups and destinations that hold no body text
// (pictures, objects, document information, the style sheet, headers and
// footers, list tables, field instructions, ...) are skipped whole. Table
// cells are read as text separated by tabs, one row per paragraph.
//
// Malformed input never stops the reader: unbalanced braces, a truncated
// text or a missing header give what could be read, and `problem` says what
// was wrong.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <Qt>

class QTextDocument;

namespace kesta::ui {

// Lengths of the RTF text are twips: 1440 to the inch, 20 to the point.
// In a QTextDocument they become pixels of a 96 dpi screen (15 twips each).
inline constexpr double kTwipsPerPixel = 15.0;

struct RtfCharFormat {
  QString font;        // the family of the font table entry; empty: none given
  int halfPoints = 24;  // \fs: the size in half points (12 points by default)
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int vertical = 0;    // 1 superscript, -1 subscript
  QColor color;        // invalid: the automatic colour
  QColor background;   // invalid: none
  double pointSize() const { return halfPoints / 2.0; }
  bool operator==(const RtfCharFormat&) const = default;
};

struct RtfRun {
  QString text;  // tabs as '\t', \line as U+2028 (QChar::LineSeparator)
  RtfCharFormat format;
};

struct RtfTab {
  enum Kind { Left, Right, Center, Decimal };
  int position = 0;  // twips from the left margin
  Kind kind = Left;
  bool operator==(const RtfTab&) const = default;
};

struct RtfParagraph {
  Qt::Alignment alignment = Qt::AlignLeft;
  int leftIndent = 0;   // \li, twips
  int rightIndent = 0;  // \ri
  int firstIndent = 0;  // \fi (negative: a hanging indent)
  int spaceBefore = 0;  // \sb
  int spaceAfter = 0;   // \sa
  bool pageBreakBefore = false;
  QList<RtfTab> tabs;
  QList<RtfRun> runs;
  RtfCharFormat endFormat;  // the format at the paragraph mark (an empty line's size)
  QString text() const;
};

struct RtfContent {
  QList<RtfParagraph> paragraphs;
  // Empty when the text was well-formed; otherwise what was wrong with it
  // (the content then holds what could be read).
  QString problem;
  // The text alone: paragraphs and \line breaks as "\n", tabs as "\t".
  QString plainText() const;
};

// True when the bytes begin (after blanks) with "{\rtf".
bool looksLikeRtf(const QByteArray& data);

// Parses RTF. Never throws; see `RtfContent::problem`.
RtfContent parseRtf(const QByteArray& rtf);

// Replaces the document's content with the RTF's. Returns the parser's
// problem text (empty when the input was well-formed).
QString readRtf(const QByteArray& rtf, QTextDocument& document);
// Puts parsed content into a document (replacing what it held).
void fillDocument(const RtfContent& content, QTextDocument& document);

// The plain text of an RTF text (see `RtfContent::plainText`).
QString rtfPlainText(const QByteArray& rtf);

// The same for RTF that is already text (a template read into strings with
// values put in): characters beyond ASCII are taken as themselves, while
// \'hh escapes still follow the document's code page.
RtfContent parseRtfText(const QString& rtf);
QString readRtfText(const QString& rtf, QTextDocument& document);

// The text as RTF body text that reads back as the same text: "\", "{" and
// "}" escaped, tabs as \tab, line breaks ("\r\n", "\r", "\n") as \line, and
// every character outside printable ASCII as \uN followed by a "?" for
// readers without Unicode (one fallback character, the default \uc1).
QString rtfEscape(const QString& text);

}  // namespace kesta::ui
