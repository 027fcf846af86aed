#pragma once
// TRepProperties ("Report Properties"): the grid report's settings in five
// pages: " Page " (orientation, centring, margins, offsets and spacings in
// inches), " Fonts " (column heading and line fonts), " Lines " (outer box,
// heading underline, row and column lines), " Header " and " Footer " (three
// memos each, with buttons that insert the macros or change the font of the
// memo that last had the focus). OK and Apply check the lengths and hand the
// settings to the report, which redraws.

#include "client/reports/PrtImage.h"

#include <QDialog>
#include <QPointer>
#include <QSizeF>

#include <array>
#include <map>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kesta::client {

class TRepProperties : public QDialog {
  Q_OBJECT
 public:
  enum Page { PagePage = 0, FontsPage = 1, LinesPage = 2, HeaderPage = 3, FooterPage = 4 };

  TRepProperties(TPrtImage& report, QWidget* parent = nullptr);

  // The length keys of the " Page " page, in the order of its edits.
  static const QStringList& lengthKeys();
  // The check of the lengths for a page of that size in inches: empty when
  // they are good, else "Invalid Value" (a length that is no number or is
  // negative) or "Value too large." (top + bottom margins and offsets not
  // within the page height, left + right margins not within its width, a
  // spacing larger than the page), with the key of the length at fault.
  static QString checkLengths(const ReportSettings& s, QSizeF pageInches, QString* badKey = nullptr);

  QTabWidget* Pages() const { return pages_; }
  QLineEdit* LengthEdit(const QString& key) const;
  // The memo of a block: footer false for the header, block 0 to 2.
  QPlainTextEdit* Memo(bool footer, int block) const;
  QCheckBox* LineBox(const QString& key) const;
  QRadioButton* PortraitButton() const { return portrait_; }
  QRadioButton* LandscapeButton() const { return landscape_; }
  QCheckBox* CenterBox() const { return center_; }

  // The settings as the dialog shows them.
  ReportSettings Settings() const;
  PageHeaderFooter HeaderFooterTexts() const;

  // Checks the lengths (a fault is shown, its edit gets the focus) and gives
  // the settings to the report; false when a length is refused.
  bool Apply();

  // The memo the macro and font buttons act on: the one of the page that
  // last had the focus (none before one had it).
  QPlainTextEdit* LastMemo(bool footer) const;
  // Inserts macro `index` (of reportMacros()) at the cursor of that memo.
  bool InsertMacro(bool footer, int index);
  // The font of that memo's block; the font button asks for it.
  bool SetBlockFont(bool footer, const QFont& font);
  void SetTitleFont(const QFont& font);
  void SetLineFont(const QFont& font);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void accept() override;

 private:
  QWidget* makeBlocksPage(bool footer);
  void fill();
  void showFonts();
  void chooseBlockFont(bool footer);
  void chooseReportFont(bool title);

  TPrtImage& report_;
  ReportSettings settings_;
  PageHeaderFooter hf_;
  QTabWidget* pages_ = nullptr;
  QRadioButton* portrait_ = nullptr;
  QRadioButton* landscape_ = nullptr;
  QCheckBox* center_ = nullptr;
  std::map<QString, QLineEdit*> lengths_;
  std::map<QString, QCheckBox*> lines_;
  std::array<QPlainTextEdit*, 3> headerMemos_{};
  std::array<QPlainTextEdit*, 3> footerMemos_{};
  QPointer<QPlainTextEdit> lastHeader_, lastFooter_;
  QLabel* titleSample_ = nullptr;
  QLabel* lineSample_ = nullptr;
};

}  // namespace kesta::client
