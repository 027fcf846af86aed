#pragma once
// TAttachDialog ("New Attachment"): link to a file on a shared directory or
// copy it into the work request. The path edit, a Browse button, and OK
// only while a path is given.

#include <QDialog>
#include <functional>

class QLineEdit;
class QRadioButton;
class QPushButton;

namespace kesta::client {

class TAttachDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TAttachDialog(QWidget* parent = nullptr);

  void setChoice(bool link, const QString& path);
  bool linkChosen() const;
  QString path() const;

  // OK: a link to a file that is not on a shared (network) directory is
  // refused with "Cannot Link to Private File" and the dialog stays.
  void accept() override;

  // Runs the dialog modally: link and path in and out; true on OK. A test
  // or a scripted run may answer in its place (the installed answerer gets
  // the same arguments).
  static bool Run(QWidget* parent, bool& link, QString& path);
  using Answerer = std::function<bool(bool& link, QString& path)>;
  static Answerer setAnswerer(Answerer answerer);

 private:
  void browse();
  void pathChanged();

  QRadioButton* link_ = nullptr;
  QRadioButton* copy_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace kesta::client
