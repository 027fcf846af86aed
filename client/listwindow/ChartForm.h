#pragma once
// TChartForm: the chart window (caption "Chart"). It owns a crosstab of its
// own, made from a list table or copied from a crosstab window, and draws it
// as an area, bar, column, line or pie chart by rows or by columns
// (TChartPicture). Charts are saved to and opened from chart files (".zkc":
// the crosstab's sections and the section "Chart"), exported as images or
// SVG, copied and printed. TGraphProps is its properties dialog.

#include "client/controls/ZephForm.h"
#include "client/data/ChartData.h"

#include <QPointer>
#include <memory>

class QChartView;

namespace kesta::db {
class TTable;
}

namespace kesta::client {

class TChartPicture;
class TCrosstab;
class TFilterTable;
class TGraphProps;

class TChartForm : public TZephForm {
  Q_OBJECT
 public:
  explicit TChartForm(QWidget* parent = nullptr);
  ~TChartForm() override;
  // Installs the opener of the grid report window's chart command.
  static void install();

  // A chart of a list table or of a crosstab (the window's crosstab becomes
  // a copy of it). False when nothing could be drawn (the message shown).
  bool ShowChart(TFilterTable& table);
  // Opens a chart file in a new window; nullptr after "Cannot Open File".
  static TChartForm* OpenFile(const QString& fileName, db::TTable* labelSource, QWidget* parent = nullptr);
  // Computes the crosstab again and draws it.
  bool Recompute();
  // Draws by rows or by columns.
  void DrawByRows();
  void DrawByColumns();
  bool ByRows() const { return settings_.ByRows; }
  // Applies changed settings: stored, the modified flag set (unless
  // `markModified` is false) and the chart drawn again.
  void ApplySettings(const TChartSettings& settings, bool markModified = true);
  const TChartSettings& Settings() const { return settings_; }
  // The chart title lines (also the crosstab's title); marks the title as
  // the user's.
  void SetTitleText(const QString& text);

  // "&Save...": to the chart file, or through the save dialog.
  bool Save();
  // Writes by the extension: .zkc chart file, .csv the crosstab, .png/.bmp
  // image, .svg (in the place of the metafiles); false after a message.
  bool SaveAs(const QString& fileName);
  bool Print(bool ask = true);
  void CopyBitmap();
  void CopySvg();
  // The properties dialog (modal unless `modal` is false, for tests).
  TGraphProps* ShowChartProperties(bool modal = true);
  void ShowDataProperties(int page);

  QString FileName() const { return fileName_; }
  bool IsModified() const;
  TCrosstab& Crosstab() const { return *crosstab_; }
  TFilterTable& TabSource() const { return *tabSource_; }
  TChartPicture& Picture() const { return *chart_; }
  QChartView* View() const { return view_; }
  void SetButtons();
  void UpdateCaption();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void buildMenus();
  void buildToolBar();
  void redraw();
  void draw(bool byRows);
  void notice(int code);
  bool readFile(const QString& fileName, db::TTable* labelSource);
  bool writeChartFile(const QString& fileName);
  void saveDialog();
  void setBusy(bool on);

  std::unique_ptr<TFilterTable> tabSource_;
  std::unique_ptr<TCrosstab> crosstab_;
  QPointer<TFilterTable> labelSource_;
  TChartPicture* chart_;
  QChartView* view_;
  TChartSettings settings_;
  QString fileName_;
  bool modified_ = false;
  bool busy_ = false;
  QPointer<TGraphProps> props_;
};

}  // namespace kesta::client
