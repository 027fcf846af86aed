/*
 * Lets the user edit a report's page, font, line, header and footer settings on five tabs and
 * hands the result to the report window. The constructor builds the tabs and then loads them
 * through fill(). Fonts go into settings_ and hf_ as soon as they are chosen, while texts, check
 * marks and lengths stay in the controls until Settings() and HeaderFooterTexts() lay them over
 * those two members. Apply() is the one way to the report: it collects, checks the lengths against
 * the page and passes everything on, and OK closes the dialog only when that succeeds.
 */
#include "client/reports/RepProperties.h"

#include "platform/msg/MessageService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kesta::client {

namespace {

// The key is at once the name lengthOf() understands, the object name of the edit and its key in
// lengths_.
struct LengthKey {
  const char* key;
  const char* caption;
};
// The order here is both the order of the rows on the tab and the order in which checkLengths()
// looks for texts that are no number, so the topmost bad edit is named first. A new entry also
// needs a branch in lengthOf().
const LengthKey kLengths[] = {
    {"TopMargin", "Top Margin"},       {"BottomMargin", "Bottom Margin"}, {"LeftMargin", "Left Margin"},
    {"RightMargin", "Right Margin"},   {"HeaderOffset", "Header Offset"}, {"FooterOffset", "Footer Offset"},
    {"RowSpacing", "Row Spacing"},     {"ColSpacing", "Column Spacing"},
};

// Gives null for an unknown key. The callers dereference the result unchecked, which holds as long
// as every key in kLengths has a branch here.
QString* lengthOf(ReportSettings& s, const QString& key) {
  if (key == QLatin1String("TopMargin")) return &s.TopMargin;
  if (key == QLatin1String("BottomMargin")) return &s.BottomMargin;
  if (key == QLatin1String("LeftMargin")) return &s.LeftMargin;
  if (key == QLatin1String("RightMargin")) return &s.RightMargin;
  if (key == QLatin1String("HeaderOffset")) return &s.HeaderOffset;
  if (key == QLatin1String("FooterOffset")) return &s.FooterOffset;
  if (key == QLatin1String("RowSpacing")) return &s.RowSpacing;
  if (key == QLatin1String("ColSpacing")) return &s.ColSpacing;
  return nullptr;
}

// Indexed like HeaderFooter::Blocks, so the order must stay left, centre, right. The names also
// end the object names of the memos, as in "HeaderLeft".
const char* kBlockNames[3] = {"Left", "Center", "Right"};
// Button captions, paired by index with reportMacros(). The two lists must keep the same length
// and order, because makeBlocksPage() counts by the macros and reads the caption at the same
// index.
const char* kMacroCaptions[] = {"Date", "Long Date", "Time", "Page #", "# of Pages", "User Name", "File Name",
                                "File Path"};

QString fontText(const QFont& f) {
  QString t = f.family() + QStringLiteral(", ") + QString::number(f.pointSize()) + QStringLiteral(" pt");
  if (f.bold()) t += QStringLiteral(", bold");
  if (f.italic()) t += QStringLiteral(", italic");
  return t;
}

}  // namespace

// Built from kLengths on the first call and kept for the life of the program, so the reference
// stays valid.
const QStringList& TRepProperties::lengthKeys() {
  static const QStringList keys = [] {
    QStringList k;
    for (const LengthKey& l : kLengths) k << QString::fromLatin1(l.key);
    return k;
  }();
  return keys;
}

// Returns an empty text when all lengths are usable, otherwise the message, with the key of the
// length to correct in badKey. badKey may be null and is cleared on success. pageInches must
// already be in the orientation that s asks for.
QString TRepProperties::checkLengths(const ReportSettings& s, QSizeF pageInches, QString* badKey) {
  // lengthOf() hands out a pointer for writing, so it needs a settings object that is not const.
  ReportSettings copy = s;
  auto fault = [badKey](const QString& key, const char* text) {
    if (badKey) *badKey = key;
    return QString::fromLatin1(text);
  };
  std::map<QString, double> v;
  for (const QString& key : lengthKeys()) {
    bool ok = false;
    const double inches = ReportSettings::inches(*lengthOf(copy, key), &ok);
    // Zero passes: a margin or spacing may be left out by entering 0, but not by clearing the edit
    // to a text that is no number.
    if (!ok || inches < 0) return fault(key, "Invalid Value");
    v[key] = inches;
  }
  const double height = pageInches.height(), width = pageInches.width();
  // The four lengths stacked down the page must leave some height over; an exact fit is refused
  // too. With the defaults on a page 11 inches high, .5 + .5 + .25 + .25 = 1.5 passes.
  if (v["TopMargin"] + v["BottomMargin"] + v["HeaderOffset"] + v["FooterOffset"] >= height) {
    // The length that was largest is named.
    QString key = QStringLiteral("TopMargin");
    // Only a strictly larger length takes over, so the earlier one wins a tie. With top 2, bottom
    // 4, header offset 4 and footer offset .25 on a height of 8.5, the sum is 10.25 and
    // BottomMargin is named.
    for (const char* k : {"BottomMargin", "HeaderOffset", "FooterOffset"})
      if (v[QString::fromLatin1(k)] > v[key]) key = QString::fromLatin1(k);
    return fault(key, "Value too large.");
  }
  // Same rule across the page; with equal margins the left one is named.
  if (v["LeftMargin"] + v["RightMargin"] >= width)
    return fault(v["LeftMargin"] >= v["RightMargin"] ? QStringLiteral("LeftMargin") : QStringLiteral("RightMargin"),
                 "Value too large.");
  // The spacings are compared with the whole page on their own, not with what the margins leave.
  // Whether a row or a column still fits is for the layout to find out.
  if (v["RowSpacing"] >= height) return fault(QStringLiteral("RowSpacing"), "Value too large.");
  if (v["ColSpacing"] >= width) return fault(QStringLiteral("ColSpacing"), "Value too large.");
  if (badKey) badKey->clear();
  return QString();
}

// The dialog keeps working on the given report window through Apply(), so that window must outlive
// it.
TRepProperties::TRepProperties(TPrtImage& report, QWidget* parent)
    : QDialog(parent), report_(report), settings_(report.settings()), hf_(report.headerFooter()) {
  setObjectName(QStringLiteral("RepProperties"));
  setWindowTitle(QStringLiteral("Report Properties"));
  auto* outer = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl"));
  outer->addWidget(pages_, 1);

  // " Page "
  {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* orientation = new QGroupBox(QStringLiteral("Orientation"), page);
    auto* ob = new QHBoxLayout(orientation);
    // Both buttons share the group box as parent, which makes them exclude each other; Settings()
    // therefore needs to ask only portrait_.
    portrait_ = new QRadioButton(QStringLiteral("&Portrait"), orientation);
    portrait_->setObjectName(QStringLiteral("PortraitButton"));
    landscape_ = new QRadioButton(QStringLiteral("&Landscape"), orientation);
    landscape_->setObjectName(QStringLiteral("LandscapeButton"));
    ob->addWidget(portrait_);
    ob->addWidget(landscape_);
    box->addWidget(orientation);
    center_ = new QCheckBox(QStringLiteral("&Center Report"), page);
    center_->setObjectName(QStringLiteral("CenterReport"));
    box->addWidget(center_);
    auto* form = new QFormLayout;
    for (const LengthKey& l : kLengths) {
      auto* edit = new QLineEdit(page);
      edit->setObjectName(QString::fromLatin1(l.key));
      lengths_[QString::fromLatin1(l.key)] = edit;
      form->addRow(QString::fromLatin1(l.caption) + QStringLiteral(" (inches):"), edit);
    }
    box->addLayout(form);
    box->addStretch();
    pages_->addTab(page, QStringLiteral(" Page "));
  }
  // " Fonts "
  {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* title = new QPushButton(QStringLiteral("Column &Heading Font..."), page);
    title->setObjectName(QStringLiteral("TitleFontButton"));
    auto* line = new QPushButton(QStringLiteral("&Line Font..."), page);
    line->setObjectName(QStringLiteral("LineFontButton"));
    titleSample_ = new QLabel(page);
    titleSample_->setObjectName(QStringLiteral("TitleFontSample"));
    lineSample_ = new QLabel(page);
    lineSample_->setObjectName(QStringLiteral("LineFontSample"));
    grid->addWidget(title, 0, 0);
    grid->addWidget(titleSample_, 0, 1);
    grid->addWidget(line, 1, 0);
    grid->addWidget(lineSample_, 1, 1);
    grid->setRowStretch(2, 1);
    connect(title, &QPushButton::clicked, this, [this] { chooseReportFont(true); });
    connect(line, &QPushButton::clicked, this, [this] { chooseReportFont(false); });
    pages_->addTab(page, QStringLiteral(" Fonts "));
  }
  // " Lines "
  {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    // The keys are looked up again by fill() and Settings(), so a renamed or added key must be
    // changed there as well.
    const std::pair<const char*, const char*> boxes[] = {{"OuterBox", "&Outer Box"},
                                                         {"HeaderUnderline", "Column &Heading Underline"},
                                                         {"RowLines", "&Row Lines"},
                                                         {"ColLines", "&Column Lines"}};
    for (const auto& [key, caption] : boxes) {
      auto* c = new QCheckBox(QString::fromLatin1(caption), page);
      c->setObjectName(QString::fromLatin1(key));
      lines_[QString::fromLatin1(key)] = c;
      box->addWidget(c);
    }
    box->addStretch();
    pages_->addTab(page, QStringLiteral(" Lines "));
  }
  pages_->addTab(makeBlocksPage(false), QStringLiteral(" Header "));
  pages_->addTab(makeBlocksPage(true), QStringLiteral(" Footer "));

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("OKBtn"));
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  QPushButton* apply = buttons->addButton(QDialogButtonBox::Apply);
  apply->setObjectName(QStringLiteral("ApplyBtn"));
  connect(ok, &QPushButton::clicked, this, &TRepProperties::accept);
  connect(cancel, &QPushButton::clicked, this, &TRepProperties::reject);
  // The result is dropped: the dialog stays open whether or not the values were accepted.
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  outer->addWidget(buttons);
  // Must come last, since it writes into the controls of all five tabs.
  fill();
}

// Builds the header or the footer tab; the flag picks the memo array and the object names, and the
// button handlers capture it so that they act on their own tab's memos.
QWidget* TRepProperties::makeBlocksPage(bool footer) {
  auto* page = new QWidget;
  auto* box = new QVBoxLayout(page);
  auto* memos = new QHBoxLayout;
  const QString where = footer ? QStringLiteral(" (Page Footer)") : QStringLiteral(" (Page Header)");
  auto& target = footer ? footerMemos_ : headerMemos_;
  for (int i = 0; i < 3; ++i) {
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QString::fromLatin1(kBlockNames[i]) + where, page));
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(QString::fromLatin1(footer ? "Footer" : "Header") + QString::fromLatin1(kBlockNames[i]));
    // Without wrapping, one line on the screen is one entry of the block's Lines.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // eventFilter() notes which memo had the focus last; the macro and font buttons depend on it.
    memo->installEventFilter(this);
    target[size_t(i)] = memo;
    column->addWidget(memo);
    memos->addLayout(column);
  }
  box->addLayout(memos, 1);
  box->addWidget(new QLabel(QStringLiteral("To add a value or change the font.:"), page));
  box->addWidget(new QLabel(QStringLiteral("Place the cursor in the edit box and press the button."), page));
  auto* buttons = new QHBoxLayout;
  const auto& macros = reportMacros();
  for (size_t i = 0; i < macros.size(); ++i) {
    auto* b = new QPushButton(QString::fromLatin1(kMacroCaptions[i]), page);
    b->setObjectName(QString::fromLatin1(footer ? "FooterMacro" : "HeaderMacro") + QString::number(i));
    b->setToolTip(QString::fromLatin1(macros[i].hint));
    // The memo keeps the focus and its cursor.
    b->setFocusPolicy(Qt::NoFocus);
    // The index is captured by value because the loop variable is gone when the button is clicked.
    connect(b, &QPushButton::clicked, this, [this, footer, i] { InsertMacro(footer, int(i)); });
    buttons->addWidget(b);
  }
  auto* font = new QPushButton(QStringLiteral("&Font..."), page);
  font->setObjectName(QString::fromLatin1(footer ? "FooterFont" : "HeaderFont"));
  font->setFocusPolicy(Qt::NoFocus);
  connect(font, &QPushButton::clicked, this, [this, footer] { chooseBlockFont(footer); });
  buttons->addWidget(font);
  box->addLayout(buttons);
  return page;
}

// Loads the controls from settings_ and hf_. Every length and line key must already have its
// control in the maps, as a missing one would be inserted as null and then dereferenced.
void TRepProperties::fill() {
  portrait_->setChecked(settings_.Portrait);
  landscape_->setChecked(!settings_.Portrait);
  center_->setChecked(settings_.CenterReport);
  for (const QString& key : lengthKeys()) lengths_[key]->setText(*lengthOf(settings_, key));
  lines_[QStringLiteral("OuterBox")]->setChecked(settings_.OuterBox);
  lines_[QStringLiteral("HeaderUnderline")]->setChecked(settings_.HeaderUnderline);
  lines_[QStringLiteral("RowLines")]->setChecked(settings_.RowLines);
  lines_[QStringLiteral("ColLines")]->setChecked(settings_.ColLines);
  for (size_t i = 0; i < 3; ++i) {
    // Lines are joined with the same line feed at which HeaderFooterTexts() splits them again.
    headerMemos_[i]->setPlainText(hf_.Header.Blocks[i].Lines.join(QLatin1Char('\n')));
    headerMemos_[i]->setFont(hf_.Header.Blocks[i].Font);
    footerMemos_[i]->setPlainText(hf_.Footer.Blocks[i].Lines.join(QLatin1Char('\n')));
    footerMemos_[i]->setFont(hf_.Footer.Blocks[i].Font);
  }
  showFonts();
}

void TRepProperties::showFonts() {
  titleSample_->setFont(settings_.TitleFont);
  titleSample_->setText(fontText(settings_.TitleFont));
  lineSample_->setFont(settings_.LineFont);
  lineSample_->setText(fontText(settings_.LineFont));
}

QLineEdit* TRepProperties::LengthEdit(const QString& key) const {
  const auto it = lengths_.find(key);
  return it == lengths_.end() ? nullptr : it->second;
}

QCheckBox* TRepProperties::LineBox(const QString& key) const {
  const auto it = lines_.find(key);
  return it == lines_.end() ? nullptr : it->second;
}

// The range is checked before the cast, which would turn a negative block into a huge index.
QPlainTextEdit* TRepProperties::Memo(bool footer, int block) const {
  if (block < 0 || block > 2) return nullptr;
  return (footer ? footerMemos_ : headerMemos_)[size_t(block)];
}

// Starts from settings_ because the fonts and colours are not read back from any control. The
// lengths are only trimmed here, so " .5 " becomes ".5"; checking them is left to Apply().
ReportSettings TRepProperties::Settings() const {
  ReportSettings s = settings_;
  s.Portrait = portrait_->isChecked();
  s.CenterReport = center_->isChecked();
  for (const QString& key : lengthKeys()) *lengthOf(s, key) = lengths_.at(key)->text().trimmed();
  s.OuterBox = lines_.at(QStringLiteral("OuterBox"))->isChecked();
  s.HeaderUnderline = lines_.at(QStringLiteral("HeaderUnderline"))->isChecked();
  s.RowLines = lines_.at(QStringLiteral("RowLines"))->isChecked();
  s.ColLines = lines_.at(QStringLiteral("ColLines"))->isChecked();
  return s;
}

// Replaces only the lines; font, colour and alignment of each block come from hf_.
PageHeaderFooter TRepProperties::HeaderFooterTexts() const {
  PageHeaderFooter hf = hf_;
  auto lines = [](const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    // Splitting an empty text would give a list with one empty line, and an empty block would then
    // count as one line high. "A" followed by a line feed still gives two lines, the second one
    // blank.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  };
  for (size_t i = 0; i < 3; ++i) {
    hf.Header.Blocks[i].Lines = lines(headerMemos_[i]);
    hf.Footer.Blocks[i].Lines = lines(footerMemos_[i]);
  }
  return hf;
}

// Returns false, with the report untouched, when a length is refused.
bool TRepProperties::Apply() {
  const ReportSettings s = Settings();
  const QSizeF page = report_.PageInches();
  // The page in the orientation chosen here.
  const QSizeF inches = s.Portrait == report_.settings().Portrait ? page : page.transposed();
  QString key;
  const QString fault = checkLengths(s, inches, &key);
  if (!fault.isEmpty()) {
    // The length edits are on this tab; it must be in front before the faulty edit can take the
    // focus.
    pages_->setCurrentIndex(PagePage);
    if (QLineEdit* e = LengthEdit(key)) {
      e->setFocus();
      e->selectAll();
    }
    ui::messageBox(QStringLiteral("Report Properties"), fault, ui::MsgIcon::Error, ui::OK);
    return false;
  }
  settings_ = s;
  // Reads the present hf_ for the block fonts, so fonts chosen since the last Apply() are carried
  // along.
  hf_ = HeaderFooterTexts();
  report_.ApplyProperties(settings_, hf_);
  return true;
}

void TRepProperties::accept() {
  if (Apply()) QDialog::accept();
}

// Header and footer are remembered separately, and a memo stays remembered after it loses the
// focus. The event is passed on, so the memo still reacts to it as usual.
bool TRepProperties::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn) {
    for (QPlainTextEdit* m : headerMemos_)
      if (watched == m) lastHeader_ = m;
    for (QPlainTextEdit* m : footerMemos_)
      if (watched == m) lastFooter_ = m;
  }
  return QDialog::eventFilter(watched, e);
}

QPlainTextEdit* TRepProperties::LastMemo(bool footer) const { return footer ? lastFooter_ : lastHeader_; }

// Puts the macro's placeholder, such as "<$date>", at the cursor of the memo last used on that
// tab, replacing any selected text. The value is filled in only when a page is painted. With no
// memo remembered or an index out of range it beeps and changes nothing.
bool TRepProperties::InsertMacro(bool footer, int index) {
  QPlainTextEdit* memo = LastMemo(footer);
  const auto& macros = reportMacros();
  if (!memo || index < 0 || index >= int(macros.size())) {
    QApplication::beep();
    return false;
  }
  memo->insertPlainText(QString::fromLatin1(macros[size_t(index)].text));
  memo->setFocus();
  return true;
}

// Stores the font in the block as well as in the memo: HeaderFooterTexts() takes only text from
// the memo, so a font set there alone would never reach the report.
bool TRepProperties::SetBlockFont(bool footer, const QFont& font) {
  QPlainTextEdit* memo = LastMemo(footer);
  if (!memo) return false;
  auto& memos = footer ? footerMemos_ : headerMemos_;
  HeaderFooter& hf = footer ? hf_.Footer : hf_.Header;
  for (size_t i = 0; i < 3; ++i)
    if (memos[i] == memo) {
      hf.Blocks[i].Font = font;
      memo->setFont(font);
      return true;
    }
  return false;
}

// Changes the sample at once; the report gets the font with the next successful Apply().
void TRepProperties::SetTitleFont(const QFont& font) {
  settings_.TitleFont = font;
  showFonts();
}

void TRepProperties::SetLineFont(const QFont& font) {
  settings_.LineFont = font;
  showFonts();
}

void TRepProperties::chooseBlockFont(bool footer) {
  QPlainTextEdit* memo = LastMemo(footer);
  if (!memo) {
    QApplication::beep();
    return;
  }
  bool ok = false;
  // Starts from the memo's font, which fill() and SetBlockFont() keep equal to the font of its
  // block.
  const QFont f = QFontDialog::getFont(&ok, memo->font(), this, QStringLiteral("Font"));
  if (ok) SetBlockFont(footer, f);
}

void TRepProperties::chooseReportFont(bool title) {
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, title ? settings_.TitleFont : settings_.LineFont, this, QStringLiteral("Font"));
  // After a cancelled font dialog the returned font is no choice of the user and must not be
  // stored.
  if (!ok) return;
  if (title) SetTitleFont(f);
  else SetLineFont(f);
}

}  // namespace kesta::client
