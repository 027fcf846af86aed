// TErrorForm and the dialog service: the form's metrics, and the answers of
// boxes, forms and three-way questions driven through the real dialogs.

#include "platform/ui/ErrorForm.h"
#include "platform/ui/Help.h"
#include "platform/msg/MessageServices.h"
#include "platform/ui/DialogMessageService.h"
#include "tests/ui/UiTests.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace kesta::ui::test {

namespace {

// Builds message requests and checks how the real dialogs lay them out, draw them and answer them.
// Layout tests construct the form or compute its metrics directly. The answer tests go through the
// public calls, which don't return until the dialog is closed, so each registers a callback with
// whenShown first. The callback copies what it sees into local variables and then presses a button
// or key, and the checks follow once the call has returned and the dialog is gone.
MessageRequest formRequest(MsgKind kind, const QString& text, int helpContext = 0,
                           const QString& checkCaption = QString()) {
  MessageRequest r;
  r.kind = kind;
  r.caption = QStringLiteral("Caption");
  r.text = text;
  r.helpContext = helpContext;
  // An error form gets OK and Help whatever the topic, and the check box caption is ignored for
  // it.
  if (kind == MsgKind::ErrorForm) {
    r.icon = MsgIcon::Error;
    r.buttons = OK | Help;
  } else {
    r.icon = MsgIcon::Question;
    // Help joins the question's buttons only for a nonzero topic: 0 gives three buttons, 9 gives
    // four.
    r.buttons = Yes | No | Cancel | (helpContext ? MsgButtons(Help) : 0u);
    r.checkCaption = checkCaption;
  }
  return r;
}

}  // namespace

// Qt Test runs the private slots as tests and takes the rows for a test from the slot of the same
// name ending in "_data". The class has Q_OBJECT and is defined in a .cpp, so its moc output has
// to be included after it, at the end.
class ErrorFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test function and every data row, so no row inherits a service from the one
  // before.
  void init() { setMessageService(std::make_unique<DialogMessageService>()); }
  void cleanup() { setMessageService(nullptr); }

  void formGeometry_data() {
    // The kind travels as an int, which Qt's test tables can store without registering the enum,
    // and is cast back when the request is built.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("helpContext");
    QTest::addColumn<QString>("checkCaption");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("error form") << int(MsgKind::ErrorForm) << 0 << QString() << 440
                                << QStringList{"OK", "Help"};
    QTest::newRow("error form with topic") << int(MsgKind::ErrorForm) << 5 << QString() << 440
                                           << QStringList{"OK", "Help"};
    QTest::newRow("question") << int(MsgKind::ThreeWay) << 0 << QString() << 380
                              << QStringList{"Yes", "No", "Cancel"};
    // The fourth button needs the wider form: 440 instead of the question's 380.
    QTest::newRow("question with help") << int(MsgKind::ThreeWay) << 9 << QString() << 440
                                        << QStringList{"Yes", "No", "Cancel", "Help"};
    QTest::newRow("question with check box")
        << int(MsgKind::ThreeWay) << 0 << QString("Do not ask again") << 380
        << QStringList{"Yes", "No", "Cancel"};
  }
  // The real form, shown without a modal loop: its size, where the text,
  // check box and buttons are, and that it is centred on the screen.
  void formGeometry() {
    QFETCH(int, kind);
    QFETCH(int, helpContext);
    QFETCH(QString, checkCaption);
    QFETCH(int, width);
    QFETCH(QStringList, buttons);
    TErrorForm form(formRequest(MsgKind(kind),
                                "Initialization Error\rNetwork locking directory is not defined.",
                                helpContext, checkCaption));
    form.show();
    // Positions and the window frame are settled only once the window is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.objectName(), QStringLiteral("ErrorForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Caption"));
    QCOMPARE(form.width(), width);
    QCOMPARE(form.height(), form.metrics().height);

    auto* text = form.findChild<QWidget*>("MessageText");
    QVERIFY(text);
    QCOMPARE(text->geometry().topLeft(), QPoint(60, 15));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. At width 440 the text
    // spans 60 to 430, which leaves a 10 pixel margin.
    QCOMPARE(text->geometry().right() + 1, width - 10);
    // The carriage return of the request has become a line feed.
    QCOMPARE(form.shownText(),
             QStringLiteral("Initialization Error\nNetwork locking directory is not defined."));
    QVERIFY(form.findChild<QLabel*>("Picture")->geometry().right() < 60);

    QStringList seen;
    int left = -1;
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
      seen << b->text();
      QCOMPARE(b->y(), form.metrics().buttonTop);
      // The buttons must come in child order from left to right without overlapping: each starts
      // beyond the last pixel of the one before and ends inside the form.
      QVERIFY(b->x() > left && b->geometry().right() < width);
      QVERIFY(b->y() > text->geometry().bottom());
      left = b->geometry().right();
    }
    QCOMPARE(seen, buttons);
    // Without a caption there is no check box at all, and checkBox() returns null.
    QCOMPARE(form.checkBox() != nullptr, !checkCaption.isEmpty());
    if (form.checkBox()) {
      QCOMPARE(form.checkBox()->text(), checkCaption);
      QVERIFY(form.checkBox()->y() > text->geometry().bottom());
      QVERIFY(form.checkBox()->geometry().bottom() + 10 <= form.metrics().buttonTop);
    }

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(qAbs(form.frameGeometry().center().x() - area.center().x()) <= 2);
    QVERIFY(qAbs(form.frameGeometry().center().y() - area.center().y()) <= 30);
    form.close();
  }

  // The layout computation: the text band, one blank line and 10 pixels,
  // the check box and 10 more, the button row.
  void metricsFollowText() {
    const QFont font = QApplication::font();
    const QFontMetrics fm(font);
    const int line = fm.height();
    // The last three arguments are the form width, the button height and the check box height,
    // where 0 means no check box. The text is 370 wide: 440 less 60 on the left and 10 on the
    // right. If text and line were both 16 high, the buttons would start at 15 + 16 + 16 + 10 = 57
    // and the form would be 57 + 25 + 10 = 92 high.
    const auto one = errorFormMetrics(font, "One line", 440, 25, 0);
    QCOMPARE(one.textRect, QRect(60, 15, 370, one.textRect.height()));
    QVERIFY(one.textRect.height() >= line && one.textRect.height() < 2 * line);
    QCOMPARE(one.buttonTop, 15 + one.textRect.height() + line + 10);
    QCOMPARE(one.height, one.buttonTop + 25 + 10);

    const auto five = errorFormMetrics(font, "1\n2\n3\n4\n5", 440, 25, 0);
    QVERIFY(five.textRect.height() >= 5 * line - 5);
    // Only the text band grows with the text; everything below it moves down by the same amount.
    QCOMPARE(five.height - one.height, five.textRect.height() - one.textRect.height());

    // Long text wraps at the right edge; a word longer than the line breaks.
    const QString words = QString("word ").repeated(60);
    const auto wrapped = errorFormMetrics(font, words, 440, 25, 0);
    QVERIFY(wrapped.textRect.height() > 3 * line);
    // At width 380 the text keeps its left edge at 60 and has only 310 pixels, so the same words
    // need at least as much height.
    const auto narrow = errorFormMetrics(font, words, 380, 25, 0);
    QCOMPARE(narrow.textRect.right() + 1, 370);
    QVERIFY(narrow.textRect.height() >= wrapped.textRect.height());
    // There is no space among the 300 letters, so more than two lines can come only from breaking
    // inside the word.
    const auto path = errorFormMetrics(font, "/srv/" + QString("x").repeated(300), 440, 25, 0);
    QVERIFY(path.textRect.height() > 2 * line);

    const auto checked = errorFormMetrics(font, "One line", 440, 25, 20);
    // The check box takes the place where the buttons would start, and pushes the buttons and the
    // bottom edge down by 20 + 10 = 30.
    QCOMPARE(checked.checkRect, QRect(60, one.buttonTop, 370, 20));
    QCOMPARE(checked.buttonTop, one.buttonTop + 20 + 10);
    QCOMPARE(checked.height, one.height + 30);
  }

  // "&" is drawn as it is: a text of ampersands alone is visible.
  void ampersandIsDrawn() {
    // grab() draws the widget without the form being shown. The image is a copy, so it outlives
    // the form destroyed on return.
    auto render = [](const QString& text) {
      TErrorForm form(formRequest(MsgKind::ErrorForm, text));
      return form.findChild<QWidget*>("MessageText")->grab().toImage();
    };
    QVERIFY(render("&&&&") != render(""));
    // Drawing the same text twice must give the same image, which shows that the difference above
    // comes from the text.
    QCOMPARE(render("&&&&"), render("&&&&"));
  }

  void threeWayThroughDialog_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("flag");
    QTest::newRow("yes") << "YesButton" << false << int(Yes) << true;
    QTest::newRow("no, unticked") << "NoButton" << true << int(No) << false;
    QTest::newRow("cancel") << "CancelButton" << false << int(Cancel) << true;
    // Escape answers Cancel, yet the changed check box still reaches the caller: the flag is
    // written back for every answer, not just Yes or No.
    QTest::newRow("escape") << "Escape" << true << int(Cancel) << false;
  }
  void threeWayThroughDialog() {
    QFETCH(QString, press);
    QFETCH(bool, toggle);
    QFETCH(int, result);
    QFETCH(bool, flag);
    QString yesText, noText;
    int width = 0;
    // Has to be set up before the question is asked, because that call blocks until something
    // closes the form.
    auto drive = whenShown<TErrorForm>([&](TErrorForm* f) {
      yesText = f->button(Yes)->text();
      noText = f->button(No)->text();
      width = f->width();
      // The box is clicked first, since the key or button that follows closes the form. The flag
      // starts as true, so one click makes it false.
      if (toggle) f->checkBox()->click();
      if (press == "Escape")
        QTest::keyClick(f, Qt::Key_Escape);
      else
        f->findChild<QPushButton*>(press)->click();
    });
    bool value = true;
    // "Make Inactive" and "Delete" only change what the buttons say; the answer still comes back
    // as Yes or No.
    const MsgButton answer = threeWayQuestion("Confirm Delete Record", "Inactive or delete?",
                                              "Make Inactive", 0, &value, "Remember", "Delete");
    // Checked before the values, which would otherwise still be the initial ones if no form had
    // been driven.
    QVERIFY(drive->found);
    QVERIFY(!drive->forced);
    QCOMPARE(int(answer), result);
    QCOMPARE(value, flag);
    QCOMPARE(yesText, QStringLiteral("Make Inactive"));
    QCOMPARE(noText, QStringLiteral("Delete"));
    QCOMPARE(width, 380);
  }

  // Help opens the topic and leaves the form open; Escape takes OK.
  void errorFormHelpAndEscape() {
    QList<int> opened;
    HelpOpener previous = setHelpOpener([&](int context) { opened << context; });
    bool openAfterHelp = false;
    QString text;
    auto drive = whenShown<TErrorForm>([&](TErrorForm* f) {
      text = f->shownText();
      f->button(Help)->click();
      // Read inside the callback, as the Escape that follows closes the form.
      openAfterHelp = f->isVisible();
      QTest::keyClick(f, Qt::Key_Escape);
    });
    errorForm("Login Error", "User &name\tunknown\rTry again", 42);
    // Restored before the checks, because a failing QVERIFY returns at once and would leave a
    // handler installed that refers to the local list.
    setHelpOpener(previous);
    QVERIFY(drive->found);
    QVERIFY(!drive->forced);
    QCOMPARE(opened, QList<int>{42});
    QVERIFY(openAfterHelp);
    // Only the carriage return is changed; the ampersand and the tab are kept.
    QCOMPARE(text, QStringLiteral("User &name\tunknown\nTry again"));
  }

  void messageBoxThroughDialog_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<unsigned>("buttons");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<int>("result");
    QTest::newRow("error yes/no/cancel, No")
        << int(MsgIcon::Error) << unsigned(Yes | No | Cancel) << "No" << int(QMessageBox::Critical)
        << int(No);
    // What Escape means depends on the buttons: No for Yes/No, Cancel where there is one, and OK
    // when it stands alone.
    QTest::newRow("question yes/no, Escape")
        << int(MsgIcon::Question) << unsigned(Yes | No) << "Escape"
        << int(QMessageBox::Question) << int(No);
    QTest::newRow("information OK/Cancel, Escape")
        << int(MsgIcon::Information) << unsigned(OK | Cancel) << "Escape"
        << int(QMessageBox::Information) << int(Cancel);
    // A custom icon is expected to appear as the warning icon.
    QTest::newRow("custom OK, Escape") << int(MsgIcon::Custom) << unsigned(OK) << "Escape"
                                       << int(QMessageBox::Warning) << int(OK);
    // Help ends a message box and is returned as its answer, unlike on the error form, which stays
    // open.
    QTest::newRow("warning with help, Help")
        << int(MsgIcon::Warning) << unsigned(OK | Help) << "Help" << int(QMessageBox::Warning)
        << int(Help);
  }
  void messageBoxThroughDialog() {
    QFETCH(int, icon);
    QFETCH(unsigned, buttons);
    QFETCH(QString, press);
    QFETCH(int, shownIcon);
    QFETCH(int, result);
    int seenIcon = -1;
    bool onTop = false;
    QString title, text;
    auto drive = whenShown<QMessageBox>([&](QMessageBox* box) {
      seenIcon = box->icon();
      onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      title = box->windowTitle();
      text = box->text();
      if (press == "Escape") {
        QTest::keyClick(box, Qt::Key_Escape);
      } else {
        for (QAbstractButton* b : box->buttons())
          if (b->text().remove(u'&') == press) b->click();
      }
    });
    const MsgButton answer = messageBox("Box Caption", "first\rsecond", MsgIcon(icon), buttons);
    QVERIFY(drive->found);
    QVERIFY(!drive->forced);
    QCOMPARE(int(answer), result);
    QCOMPARE(seenIcon, shownIcon);
    QVERIFY(onTop);
    QCOMPARE(title, QStringLiteral("Box Caption"));
    QCOMPARE(text, QStringLiteral("first\nsecond"));
  }
};

// Hands the caller an owned object as a plain QObject, so the class itself need not be known
// outside this file.
std::unique_ptr<QObject> makeErrorFormTest() { return std::make_unique<ErrorFormTest>(); }

}  // namespace kesta::ui::test

#include "ErrorFormTest.moc"
