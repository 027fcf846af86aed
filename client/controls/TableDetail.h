#pragma once
// TTableDetail: a scrolling panel that builds, for the current record of a
// data source, one labelled data-aware control per field, one under the
// other: a right-justified label in a label column on the left and the
// field's control in a field column on the right. The kind of control comes
// from the field's type and width (edit, memo, check box, or a combo edit
// when a hook asks for one); labels and controls are sized from the fonts,
// and the panel lays everything out again when it is resized or a font, a
// margin or the spacing changes. The lookup choices window uses it as its
// editing panel, with hooks for its field rules and lookup combos.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <functional>
#include <vector>

class QPushButton;

namespace kesta::db {
class TDataSource;
class TField;
class TTable;
}  // namespace kesta::db

namespace kesta::client {

class TKestaLabel;

class TTableDetail : public QScrollArea {
  Q_OBJECT
 public:
  enum Option {
    SizeLabels = 1,        // the label column from the labels
    SizeFields = 2,        // the field column from the panel width
    FixedSizedFields = 4,  // every edit takes the full field column
    UseMemoforEdit = 8,    // long string fields get a memo
  };
  // Control kinds.
  enum Kind { KindEdit = 0, KindMemo = 1, KindCheckBox = 2, KindComboEdit = 3 };

  explicit TTableDetail(QWidget* parent = nullptr);
  ~TTableDetail() override;

  db::TDataSource* Datasource() const { return source_; }
  // Clears the panel and, when Active, builds it.
  void setDatasource(db::TDataSource* source);
  QFont LabelFont() const { return labelFont_; }
  void setLabelFont(const QFont& f);
  int LeftMargin() const { return leftMargin_; }
  void setLeftMargin(int v);
  int RightMargin() const { return rightMargin_; }
  void setRightMargin(int v);
  int TopMargin() const { return topMargin_; }
  void setTopMargin(int v);
  int BottomMargin() const { return bottomMargin_; }
  void setBottomMargin(int v);
  int LabelOffset() const { return labelOffset_; }
  void setLabelOffset(int v);
  int LineSpacing() const { return lineSpacing_; }
  void setLineSpacing(int v);
  QColor FieldColor() const { return fieldColor_; }
  void setFieldColor(const QColor& c);
  QColor FieldTextColor() const { return fieldTextColor_; }
  void setFieldTextColor(const QColor& c);
  int MaxFieldWidth() const { return maxFieldWidth_; }
  void setMaxFieldWidth(int v);
  int MaxLabelWidth() const { return maxLabelWidth_; }
  void setMaxLabelWidth(int v);
  bool Active() const { return active_; }
  void setActive(bool on);
  int Options() const { return options_; }
  void setOptions(int options);
  QStringList DisplayFields;
  QWidget* CursorImage = nullptr;

  // Hooks.
  std::function<void(db::TField&)> OnDateDblClick;
  std::function<void(db::TTable&)> BeforeCreate, AfterCreate;
  std::function<void()> BeforeDelete;
  std::function<void(db::TField&, int& kind, int& position)> BeforeFieldCreate;
  std::function<void(db::TField&, QWidget* control, int& position)> AfterFieldCreate;

  // Clears and creates all controls.
  void Build();
  // Frees all controls.
  void Clear();
  // A push button below the last line.
  QPushButton* AddButton(const QString& caption);
  // The control of a field (without regard to case), or none.
  QWidget* ControlOfField(const QString& name) const;
  // The control the i-th created label belongs to.
  QWidget* ControlOfIndex(int i) const;
  int ControlCount() const;
  TKestaLabel* LabelOfField(const QString& name) const;
  // Repositions the existing controls.
  void Relayout();
  // How many times the controls were built (tests tell a rebuild from a
  // layout).
  int BuildCount() const { return buildCount_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  struct Item {
    QPointer<QWidget> widget;
    QPointer<TKestaLabel> label;  // the label of a field control
    QString field;                // empty for labels and buttons
    int kind = KindEdit;
    bool isButton = false;
  };
  void computeMetrics(const std::vector<db::TField*>& fields);
  std::vector<db::TField*> displayFields() const;
  int fieldWidth(const db::TField& f) const;
  int kindOf(const db::TField& f) const;
  void createLine(db::TField& f);
  void placeControl(Item& item, db::TField& f);
  QString labelText(const db::TField& f) const;
  void styleControl(QWidget* w, bool readOnly);
  db::TTable* table() const;

  QWidget* canvas_;
  QPointer<db::TDataSource> source_;
  QFont labelFont_;
  int leftMargin_ = 4, rightMargin_ = 10, topMargin_ = 4, bottomMargin_ = 4;
  int labelOffset_ = 8, lineSpacing_ = 6;
  QColor fieldColor_, fieldTextColor_;
  int maxFieldWidth_ = 0, maxLabelWidth_ = 0;
  bool active_ = true;
  int options_ = SizeLabels | SizeFields;
  std::vector<Item> items_;
  int position_ = 0;
  int lineHeight_ = 0, charWidth_ = 0, memoHeight_ = 0, labelCharWidth_ = 0, fieldLeft_ = 0;
  bool laying_ = false;
  bool built_ = false;
  int buildCount_ = 0;
  QSize lastSize_;
};

}  // namespace kesta::client
