// The rules and lookup lists in windows, offscreen: the bad-value question,
// the binding of rules to a window's controls, the drop-down filling, the
// lookup list controls and the watcher that reloads changed rules.
#include "RulesDb.h"

#include "client/data/Lookups.h"
#include "client/rules/BadValueForm.h"
#include "client/data/BadValueQuestion.h"
#include "client/rules/KestaLookupList.h"
#include "client/rules/RuleBinding.h"
#include "client/rules/RulesSetup.h"
#include "platform/ui/DialogMessageService.h"
#include "platform/ui/Help.h"
#include "platform/msg/WindowNotice.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace kesta;
using namespace kesta::client;
using kesta::engine::Value;

namespace {

// Receives window notices under a role.
class NoticeSink : public QWidget {
 public:
  // The role is kept because the destructor has to name it again when it takes this widget out of
  // the notifier.
  explicit NoticeSink(const QString& role) : role_(role) { ui::WindowNotifier::registerWindow(role, this); }
  ~NoticeSink() override { ui::WindowNotifier::unregisterWindow(role_, this); }
  // Codes in order of arrival, repeats included, so a test that compares the whole list also
  // catches a notice sent twice.
  QList<int> codes;

 protected:
  bool event(QEvent* e) override {
    // The type is compared first because the static_cast below makes no check of its own.
    if (e->type() == ui::WindowNoticeEvent::eventType()) {
      codes << static_cast<ui::WindowNoticeEvent*>(e)->code();
      // Returning true ends the handling here; the notice does not go on to QWidget::event.
      return true;
    }
    return QWidget::event(e);
  }

 private:
  QString role_;
};

// The int of a pair has three states: 1 writes an inactive row, 0 an active one, and a negative
// number leaves "_INACTIVE" unset, so the row also covers the null case. {"Open", -1} therefore
// gives a row with nothing but its value set.
void writeLookupRows(engine::Session& s, const char* table, const std::vector<std::pair<QString, int>>& rows) {
  auto c = s.database("Lookups").openTable(table);
  for (const auto& [value, inactive] : rows) {
    c->insert();
    c->setValue(0, Value(value.toStdString()));
    if (inactive >= 0) c->setValue("_INACTIVE", Value(inactive));
    c->post();
  }
}

// Only the state and the right to edit vary. Table, label and text are fixed, which is why the
// expected captions start with "Status" and the message names 'Waiting'.
BadValueRequest request(int state, bool mayEdit) {
  BadValueRequest r;
  r.tableName = "Status";
  r.fieldLabel = "Status";
  r.text = "Waiting";
  r.state = state;
  r.mayEdit = mayEdit;
  r.helpContext = state == vsInactive ? kHelpValueInactive : kHelpValueNotFound;
  return r;
}

}  // namespace

// Qt Test calls init and cleanup around each test slot and each data row, so rules, lookup rows,
// user level and message script start fresh for every case.
class RulesFormsTest : public QObject {
  Q_OBJECT
  test::RulesDb* db = nullptr;

 private slots:
  void init() {
    db = new test::RulesDb;
    QVERIFY(db->open());
  }
  // The hook goes first because hooks set by the tests can refer to locals that no longer exist.
  // Verdict and report are copied while the script still lives in db, and QVERIFY2 comes last
  // because it returns on failure and would otherwise skip the closing and deleting.
  void cleanup() {
    TBadValueForm::setShownHook({});
    const bool ok = (*db->script)->satisfied();
    const QString report = (*db->script)->report();
    db->close();
    delete db;
    db = nullptr;
    QVERIFY2(ok, qPrintable(report));
  }

  // The first button's text is expected even in the rows where mayEdit is false: the button is
  // then hidden, but still captioned for the state.
  void badValueFormAnswers_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("mayEdit");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<int>("answer");
    QTest::newRow("quick add") << int(vsNotFound) << true << "QuickAddButton" << "Status Not Found" << "Quick Add"
                               << int(lcQuickAdd);
    // The same button object serves both states; only its caption and its answer change, here to
    // "Make Active" and lcMakeActive.
    QTest::newRow("make active") << int(vsInactive) << true << "QuickAddButton" << "Status Is Inactive"
                                 << "Make Active" << int(lcMakeActive);
    QTest::newRow("setup") << int(vsNotFound) << false << "SetupButton" << "Status Not Found" << "Quick Add"
                           << int(lcSetup);
    QTest::newRow("cancel unknown") << int(vsNotFound) << true << "CancelButton" << "Status Not Found"
                                    << "Quick Add" << int(vsNotFound);
    QTest::newRow("cancel inactive") << int(vsInactive) << false << "CancelButton" << "Status Is Inactive"
                                     << "Make Active" << int(vsInactive);
    // An empty button name makes the test press Escape instead of clicking. Like Cancel, that
    // hands back the state the form was asked about.
    QTest::newRow("escape") << int(vsInactive) << true << "" << "Status Is Inactive" << "Make Active"
                            << int(vsInactive);
  }
  void badValueFormAnswers() {
    QFETCH(int, state);
    QFETCH(bool, mayEdit);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, firstText);
    QFETCH(int, answer);
    bool seen = false;
    // ask blocks until the form closes, so the work has to be queued from the hook. Capturing the
    // locals by reference holds because they outlive that call. Both timers have the form as
    // context and do not fire once it is destroyed.
    TBadValueForm::setShownHook([&](TBadValueForm& form) {
      // Runs once the modal loop is up.
      QTimer::singleShot(0, &form, [&, f = &form] {
        seen = true;
        // A failed comparison returns from this lambda only. No button is then clicked, and the
        // five-second timer below is what ends the modal loop.
        QCOMPARE(f->windowTitle(), caption);
        QCOMPARE(f->firstButton()->text(), firstText);
        QCOMPARE(f->firstButton()->isVisible(), mayEdit);
        QVERIFY(f->messageLabel()->wordWrap());
        if (button.isEmpty()) QTest::keyClick(f, Qt::Key_Escape);
        else f->findChild<QPushButton*>(button)->click();
      });
      QTimer::singleShot(5000, &form, [f = &form] { f->done(0); });  // never hang
    });
    // For a cancelled form the answer equals the incoming state: "cancel inactive" passes
    // vsInactive in and expects vsInactive back.
    QCOMPARE(TBadValueForm::ask(request(state, mayEdit)), answer);
    // Without this the case would pass even if the form had never been shown, since the checks in
    // the lambda would not have run.
    QVERIFY(seen);
  }

  void badValueFormMessageAndHelp() {
    int helped = 0;
    // setHelpOpener hands back the opener it replaces. The lambda refers to a local, so the old
    // one is put back at the end of the test.
    const auto old = ui::setHelpOpener([&](int context) { helped = context; });
    TBadValueForm form(request(vsInactive, true));
    QCOMPARE(form.messageLabel()->text(), QString("'Waiting' is inactive and can no longer be used in the 'Status' list."));
    form.helpButton()->click();
    QCOMPARE(helped, kHelpValueInactive);
    // Help does not count as an answer: the form still reports the state it was built with.
    QCOMPARE(form.answer(), int(vsInactive));
    ui::setHelpOpener(old);
  }

  // The registry's check asks through the message service, whose dialogs
  // show the form; Quick Add adds the person with guest rights and the
  // combo shows the value.
  void quickAddThroughTheForm() {
    // Level 1 carries the right to change the list, without which Quick Add is not offered.
    db->level = 1;
    db->addRule({.field = "_OWNER", .lookup = "People"});
    TLookups registry;
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    registerStandardLookups(registry, &log);
    useBadValueForm(registry);
    // Takes the place of the script from RulesDb for the rest of this test, so that the question
    // opens a real dialog rather than being answered by the script.
    ui::ScopedMessageService dialogs(std::make_unique<ui::DialogMessageService>());
    TBadValueForm::setShownHook([](TBadValueForm& form) {
      QTimer::singleShot(0, &form, [f = &form] { f->firstButton()->click(); });
      QTimer::singleShot(5000, &form, [f = &form] { f->done(0); });
    });
    log.Open();
    log.Insert();
    TRules& rules = db->control->RulesFor(log);
    rules.Apply(log);
    QComboBox combo;
    combo.setEditable(true);
    combo.setEditText("NEWBIE");
    // The combo's text is unknown in People, so this call opens the form, the hook clicks Quick
    // Add, and the result is lcAccepted once the row has been added.
    QCOMPARE(checkLookupCombo(registry, &rules, &combo, *log.FieldByName("_OWNER")), int(lcAccepted));
    auto c = db->session->database("Lookups").openTable("People");
    QVERIFY(c->findKey({Value("NEWBIE")}));
    QCOMPARE(QString::fromStdString(c->value("_Perm").asString()), QString("Guest"));
    // The log record was only a carrier for the field and is dropped. The new People row was
    // posted on its own and does not depend on it.
    log.Cancel();
  }

  // In a scripted run the bad-value question is answered by the script like
  // every other question, and the registry carries the answer out on the
  // real lookup table; the form itself is never shown.
  void badValueQuestionIsScripted_data() {
    // The level decides which choices are offered, and the result columns cover three places: the
    // return value, the field and the row in the list.
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stored");    // the field afterwards
    QTest::addColumn<QString>("inactive");  // the list row's "_INACTIVE" afterwards; "-": no row
    const QStringList add = {"quickadd", "setup", "cancel"}, activate = {"makeactive", "setup", "cancel"},
                      none = {"setup", "cancel"};
    QTest::newRow("quick add") << 1 << "Waiting" << "Status Not Found" << add << "quickadd" << int(lcAccepted)
                               << "Waiting" << "0";
    // Typed as "hold" but stored as "Hold": accepting a value replaces the typed spelling with
    // that of the list row.
    QTest::newRow("make active") << 1 << "hold" << "Status Is Inactive" << activate << "makeactive"
                                 << int(lcAccepted) << "Hold" << "0";
    QTest::newRow("setup") << 1 << "Waiting" << "Status Not Found" << add << "setup" << int(lcSetup) << "Waiting"
                           << "-";
    QTest::newRow("cancel") << 1 << "Waiting" << "Status Not Found" << add << "cancel" << int(lcNotFound)
                            << "Waiting" << "-";
    // Refusing leaves the row as it was, so "_INACTIVE" is still 1, while the field nevertheless
    // holds the text.
    QTest::newRow("cancel inactive") << 1 << "Hold" << "Status Is Inactive" << activate << "cancel"
                                     << int(lcInactive) << "Hold" << "1";
    // Without the right to change the list Quick Add is not offered, and a
    // script that answers it anyway gets the fallback.
    QTest::newRow("quick add without the right") << 0 << "Waiting" << "Status Not Found" << none << "quickadd"
                                                 << int(lcNotFound) << "Waiting" << "-";
  }
  void badValueQuestionIsScripted() {
    QFETCH(int, level);
    QFETCH(QString, typed);
    QFETCH(QString, caption);
    QFETCH(QStringList, choices);
    QFETCH(QString, choice);
    QFETCH(int, result);
    QFETCH(QString, stored);
    QFETCH(QString, inactive);
    // "Open" is active and "Hold" inactive; "Waiting" is in neither row and so leads to the
    // not-found question.
    writeLookupRows(*db->session, "Status", {{"Open", 0}, {"Hold", 1}});
    db->level = level;
    TLookups registry;
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    registerStandardLookups(registry, &log);
    useBadValueForm(registry);
    bool formShown = false;
    // The form is not expected here. If it did appear, the hook would record it and close it at
    // once, so that the run fails at the check below instead of hanging.
    TBadValueForm::setShownHook([&](TBadValueForm& form) {
      formShown = true;
      QTimer::singleShot(0, &form, [f = &form] { f->done(0); });
    });
    QString setupText;
    // Keeps the text handed to the setup callback; it stays empty for the other answers, which is
    // checked further down.
    registry.OnSetup = [&](db::TTable&, const QString& text) { setupText = text; };
    log.Open();
    log.Insert();
    db::TField& field = *log.FieldByName("_STATUS");
    // The label feeds the question's caption: "Status" with an unknown value gives "Status Not
    // Found".
    field.DisplayLabel = "Status";
    (*db->script)->expectChoice(caption, choice);
    QString text = typed;
    // The first argument is null because no rules take part; the field finds its list through the
    // registered standard lookups.
    QCOMPARE(registry.CheckField(nullptr, field, text), result);
    QVERIFY(!formShown);
    const auto shown = (*db->script)->shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].request.kind, ui::MsgKind::Choice);
    QCOMPARE(shown[0].request.choices, choices);
    QCOMPARE(shown[0].request.helpContext, caption.endsWith("Inactive") ? kHelpValueInactive : kHelpValueNotFound);
    // A choice that was offered must leave the script satisfied. One that was not offered, such as
    // "quickadd" at level 0, must be recorded as exactly one unexpected request.
    if (choices.contains(choice)) {
      QVERIFY2((*db->script)->satisfied(), qPrintable((*db->script)->report()));
    } else {
      QCOMPARE((*db->script)->unexpected().size(), size_t(1));
      // The fault was the point: a fresh script for the cleanup's check.
      db->script.reset();
      // The reset above ends the old script's scope before the new one begins. A plain assignment
      // would construct the new script first and destroy the old one after it.
      db->script = std::make_unique<ui::ScopedMessageScript>();
    }
    QCOMPARE(field.AsString(), stored);
    // For the setup answer the callback must get the text as typed; for the others it must not
    // have been called with any text.
    QCOMPARE(setupText, choice == "setup" ? typed : QString());
    auto c = db->session->database("Lookups").openTable("Status");
    bool found = false;
    // The rows are scanned instead of looked up by key so that case can be ignored: "hold" has to
    // find the row "Hold".
    for (c->first(); !c->eof(); c->next())
      if (QString::fromStdString(c->value(0).asString()).compare(typed, Qt::CaseInsensitive) == 0) {
        found = true;
        // A null "_INACTIVE" counts as 0, that is, as active.
        QCOMPARE(QString::number(c->value("_INACTIVE").isNull() ? 0 : c->value("_INACTIVE").asInt()), inactive);
      }
    // "-" in the data means that no row may exist, which proves that setup, cancel and the refused
    // quick add wrote nothing to the list.
    QCOMPARE(found, inactive != "-");
    log.Cancel();
  }

  // A run whose script does not answer the question does not wait: the
  // value is refused at once and the script names the question it was not
  // ready for.
  void unscriptedBadValueQuestionFailsClearly() {
    // With level 1 Quick Add is among the choices, so the report below lists all three and shows
    // that the fallback taken is cancel.
    db->level = 1;
    TLookups registry;
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    registerStandardLookups(registry, &log);
    useBadValueForm(registry);
    bool formShown = false;
    TBadValueForm::setShownHook([&](TBadValueForm& form) {
      formShown = true;
      QTimer::singleShot(0, &form, [f = &form] { f->done(0); });
    });
    log.Open();
    log.Insert();
    QString text = "Nowhere";
    db::TField& field = *log.FieldByName("_STATUS");
    field.DisplayLabel = "Status";
    {
      // An inner script without expectations takes the unexpected question. The one in db stays
      // untouched, so cleanup still finds it satisfied.
      ui::ScopedMessageScript script;
      QCOMPARE(registry.CheckField(nullptr, field, text), int(lcNotFound));
      QVERIFY(!script->satisfied());
      const QString report = script->report();
      QVERIFY2(report.contains("unexpected Choice \"Status Not Found\" (no request expected)") &&
                   report.contains("'Nowhere' is not in the 'Status' list.") &&
                   report.contains("[choices: quickadd, setup, cancel; answered cancel]"),
               qPrintable(report));
    }
    QVERIFY(!formShown);
    auto c = db->session->database("Lookups").openTable("Status");
    // The fallback must not have added the value to the list.
    QVERIFY(!c->findKey({Value("Nowhere")}));
    log.Cancel();
  }

  void comboTakesTheStoredSpellingAndDropDownShowsActiveValues() {
    // The four rows cover a null "_INACTIVE", an active value, an inactive one and a value with a
    // non-ASCII first letter.
    writeLookupRows(*db->session, "Status", {{"Open", -1}, {"Closed", 0}, {"Hold", 1}, {"Ωmega", 0}});
    TLookups registry;
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    registerStandardLookups(registry, &log);
    log.Open();
    log.Insert();
    QComboBox combo;
    combo.setEditable(true);
    combo.resize(40, 20);
    TFilterTable& status = *registry.TableOf("Status");
    status.Open();
    // The combo gets the active values in table order, while the returned list holds the same
    // values in lower case and sorted: "Open", "Closed" become "closed", "open".
    const QStringList lower = fillLookupCombo(&combo, status);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    QCOMPARE(items, QStringList({"Open", "Closed", "Ωmega"}));
    // "Ωmega" turning into "ωmega" shows that the lowering is not limited to ASCII.
    QCOMPARE(lower, QStringList({"closed", "open", "ωmega"}));
    // Qt's own default is 10, so 20 shows that the filling sets it.
    QCOMPARE(combo.maxVisibleItems(), 20);
    combo.setEditText("closed");
    // "closed" matches "Closed" without regard to case, and both the combo and the field end up
    // with the stored spelling.
    QCOMPARE(checkLookupCombo(registry, nullptr, &combo, *log.FieldByName("_STATUS")), int(lcAccepted));
    QCOMPARE(combo.currentText(), QString("Closed"));
    QCOMPARE(log.FieldByName("_STATUS")->AsString(), QString("Closed"));
    log.Cancel();
  }

  // Labels, hints, case, protection and required marks on a window.
  void bindingAppliesRulesToControls() {
    // Upper case (charCase 1), a hint and a required mark all sit on one field, so the title edit
    // exercises each of them.
    db->addRule({.field = "_Title", .label = "Headline", .required = 1, .charCase = 1, .hint = "What it is about"});
    db->addRule({.field = "_PRIORITY", .label = "Priority", .protectedLevel = 1});
    // Required 2 means required on a condition; the row added next makes it depend on the status
    // being "Open".
    db->addRule({.field = "_CO_OWNER", .label = "Partner", .required = 2});
    db->addCondition({.field = "_CO_OWNER", .id = 1, .master = "_STATUS", .value = "Open"});
    db->addRule({.field = "_Resolution", .label = "Fix", .required = 1});
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    log.Open();

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* titleLabel = new QLabel("Title", &window);
    auto* title = new QLineEdit(&window);
    // A tool tip set in the form gives way to the rule's hint, as checked after Apply.
    title->setToolTip("design hint");
    auto* priority = new QLineEdit(&window);
    auto* status = new QLineEdit(&window);
    auto* partnerLabel = new QLabel("Partner", &window);
    auto* partner = new QLineEdit(&window);
    auto* idEdit = new QLineEdit(&window);
    idEdit->setReadOnly(true);  // read-only in the form itself
    auto* tabs = new QTabWidget(&window);
    auto* page = new QWidget;
    tabs->addTab(new QWidget, "Description");
    tabs->addTab(page, "Resolution");
    // The memo has no label of its own. The caption of its tab page stands in for one and takes
    // both the rule's label and the required mark.
    auto* memo = new QPlainTextEdit(page);
    for (QWidget* w : std::initializer_list<QWidget*>{titleLabel, title, priority, status, partnerLabel, partner, idEdit, tabs})
      layout->addWidget(w);
    title->setProperty(kFieldProperty, "_Title");
    // The label has no field property; its buddy link is what ties it to the edit and hence to the
    // field "_Title".
    titleLabel->setBuddy(title);
    priority->setProperty(kFieldProperty, "_PRIORITY");
    status->setProperty(kFieldProperty, "_STATUS");
    partner->setProperty(kFieldProperty, "_CO_OWNER");
    partnerLabel->setBuddy(partner);
    idEdit->setProperty(kFieldProperty, "_ID");
    memo->setProperty(kFieldProperty, "_Resolution");
    window.show();

    TRules& rules = db->control->RulesFor(log);
    TRuleBinding binding(rules, log, &window);
    // Collects the controls that carry kFieldProperty. It has to run before Apply, which works on
    // the bound controls.
    binding.bindByProperty();
    // At level 0 "_PRIORITY" with protectedLevel 1 is locked, while the title, which has no
    // protected level, stays open.
    db->level = 0;
    binding.Apply();
    QCOMPARE(titleLabel->text(), QString("Headline"));
    QCOMPARE(title->toolTip(), QString("What it is about"));
    QCOMPARE(priority->toolTip(), QString());
    QCOMPARE(tabs->tabText(1), QString("Fix"));
    QVERIFY(priority->isReadOnly());
    // A locked edit takes the button colour as its background, so that it can be told from one
    // that accepts input.
    QCOMPARE(priority->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
    QVERIFY(!title->isReadOnly());
    QVERIFY(idEdit->isReadOnly());
    db->level = 1;
    binding.ApplyProtection();
    QVERIFY(!priority->isReadOnly());
    QVERIFY(idEdit->isReadOnly());  // stays as the form made it
    // A user without any right: now even fields with no protected level, such as the title, become
    // read-only.
    db->level = -1;
    db->anyRight = false;
    binding.ApplyProtection();
    QVERIFY(title->isReadOnly());
    QVERIFY(memo->isReadOnly());
    // Back to an ordinary user, because the title must accept the keystrokes that follow.
    db->level = 0;
    db->anyRight = true;
    binding.ApplyProtection();

    // Upper case as typed.
    title->setFocus();
    QTest::keyClicks(title, "abc");
    QCOMPARE(title->text(), QString("ABC"));
    // The title has to be empty again, or the required checks below would not stop at it.
    title->clear();

    // Required marks while editing, gone in browse mode.
    log.Insert();
    log.FieldByName("_ID")->setAsInteger(1);
    binding.ShowRequiredMarks();
    QCOMPARE(titleLabel->text(), QString("*Headline"));
    // The status is still blank, so the partner's condition does not hold and its label stays
    // unmarked.
    QCOMPARE(partnerLabel->text(), QString("Partner"));
    QCOMPARE(tabs->tabText(1), QString("*Fix"));
    // Only the control changes, not the record's field; the mark that follows shows that the
    // binding reads what is on screen.
    status->setText("Open");
    binding.ShowRequiredMarks();
    QCOMPARE(partnerLabel->text(), QString("*Partner"));
    QCOMPARE(titleLabel->palette().color(QPalette::WindowText), TRuleBinding::requiredColour());

    // The check reads the controls, in the rules' order (by field name):
    // the partner, the memo on its page, the title.
    (*db->script)->expect("Required Field", ui::OK).expect("Required Field", ui::OK).expect("Required Field", ui::OK);
    // CheckRequired reports the first failing control and returns it. Partner comes first because
    // "_CO_OWNER" sorts before "_Resolution" and "_Title".
    QCOMPARE(binding.CheckRequired(), static_cast<QWidget*>(partner));
    QCOMPARE((*db->script)->shown().back().request.text,
             QString("The 'Partner' field is required when the \r'Status' field is equal to Open."));
    partner->setText("BOB");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(binding.CheckRequired(), static_cast<QWidget*>(memo));
    // The memo sits on a hidden page, so the check has to bring that page to the front before the
    // user can fill it in.
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(tabs->tabBar()->tabTextColor(1), TRuleBinding::requiredColour());
    QCOMPARE((*db->script)->shown().back().request.text, QString("The 'Fix' field is required."));
    memo->setPlainText("done");
    QCOMPARE(binding.CheckRequired(), static_cast<QWidget*>(title));
    QCOMPARE((*db->script)->shown().back().request.text, QString("The 'Headline' field is required."));
    title->setText("T");
    // With everything filled in the result is null and no message is shown; a fourth one would not
    // match the three expected above.
    QCOMPARE(binding.CheckRequired(), static_cast<QWidget*>(nullptr));

    log.Cancel();
    // Cancel leaves insert mode, and this call then takes the asterisks off again rather than
    // putting them on.
    binding.ShowRequiredMarks();
    QCOMPARE(titleLabel->text(), QString("Headline"));
    QCOMPARE(tabs->tabText(1), QString("Fix"));
    QVERIFY(!binding.marksShown());
  }

  void lookupListControls() {
    writeLookupRows(*db->session, "Product", {{"beta", 0}, {"Alpha", -1}, {"Gone", 1}});
    db::TTable product;
    product.DatabaseName = "Lookups";
    product.TableName = "Product";
    product.Open();
    TKestaLookupList list;
    // The three options together: skip inactive rows, start with a blank entry, and bring back
    // earlier typed entries when no table is attached.
    list.setOptions(tloActiveOnly | tloAddBlank | tloUseHistory);
    list.addItem("typed before");
    list.setDataSet(&product);
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
    // "Alpha" precedes "beta" although it was written second, so the list is sorted; "Gone" is
    // inactive and left out.
    QCOMPARE(items, QStringList({"", "Alpha", "beta"}));
    // A QLineEdit allows 32767 characters by default, so a value under 1000 shows that the list
    // set a limit.
    QVERIFY(list.maxTextLength() > 0 && list.maxTextLength() < 1000);
    list.setDataSet(nullptr);
    // The typed entry was set aside while the table supplied the items and returns with its
    // removal, at index 1 behind the blank.
    QCOMPARE(list.itemText(1), QString("typed before"));
    list.setOptions(tloYesNo);
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.itemText(0), QString("Yes"));

    TKestaDBList grid;
    grid.resize(200, 200);
    grid.setLookupOptions(tloActiveOnly);
    grid.setDataSet(&product);
    grid.show();
    // Making a cell current is what brings up the drop-down list used to edit it.
    grid.setCurrentCell(0, 0);
    QVERIFY(grid.list()->isVisible());
    grid.list()->setEditText("Alpha");
    QCOMPARE(grid.rowCount(), 2);  // a value in the last row adds an empty one
    grid.setCurrentCell(1, 0);
    grid.list()->setEditText("alpha");
    // "alpha" repeats "Alpha" apart from case and is left out of the result, though the grid still
    // holds it.
    QCOMPARE(grid.values(), QStringList({"Alpha"}));  // no duplicates
    // The option takes effect when values() is called, so the second entry reappears without being
    // typed again.
    grid.ListOptions = dblAllowDuplicates;
    QCOMPARE(grid.values(), QStringList({"Alpha", "alpha"}));
    grid.setDataSet(nullptr);
    QVERIFY(!grid.list()->isVisible());
  }

  // Another workstation changes the rules: the next look-for-changes tick
  // reloads them and tells the windows.
  void watcherReloadsChangedRules() {
    db->addRule({.field = "_Title", .label = "Title"});
    db::TTable log;
    log.DatabaseName = "Log";
    log.TableName = "Log";
    log.Open();
    TRules& rules = db->control->RulesFor(log);
    // Loads the rules first, so that the watcher has a known state to compare with.
    rules.Apply(log);
    TRulesWatcher watcher(*db->control);
    NoticeSink detail("detail");
    // Nothing has changed yet, so this tick must not cause a reload.
    ui::WindowNotifier::send(kRulesRole, 6);
    QCOMPARE(watcher.reloads(), 0);
    // A second session plays the other workstation, writing the rule without going through this
    // program's control object.
    auto other = db->makeSession("OTHER");
    test::RulesDb::writeRule(*other, {.field = "_STATUS", .label = "State"});
    ui::WindowNotifier::send(kRulesRole, 6);
    QCOMPARE(watcher.reloads(), 1);
    // One notice in total: the first tick sent none, the second exactly one.
    QCOMPARE(detail.codes, QList<int>({kNoticeRulesChanged}));
    // The new label reaches the field's DisplayLabel once the rules are applied to the table
    // again.
    rules.Apply(log);
    QCOMPARE(log.FieldByName("_STATUS")->DisplayLabel, QString("State"));
  }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(RulesFormsTest)
#include "RulesFormsTest.moc"
