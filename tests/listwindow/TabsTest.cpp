// The tabs of the main window on a server directory made as KestaInit makes
// it (demo requests and users): the default tabs, saving and loading tab
// profiles in files and in the user's People record, the fallbacks of a
// missing or corrupt profile, the question before closing, the record sets
// that follow the user logged in, the tab dialog and the tab display style.
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"

#include "client/listwindow/NewTabForm.h"
#include "client/listwindow/TabDisplayForm.h"
#include "client/listwindow/Tabs.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "shared/TIniMemo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>
#include <unistd.h>

using namespace kesta;
using namespace kesta::client;
using kesta::client::test::DemoServer;

namespace {

const QStringList kDefaultLabels = {"My Work", "Assisting", "To Close", "All Open", "All Requests"};

void writeText(const QString& file, const QByteArray& text) {
  QFile f(file);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

QByteArray readText(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList labels(const TTabs& tabs) {
  QStringList out;
  for (int i = 0; i < tabs.count(); ++i) out << tabs.label(i);
  return out;
}

// The captions and texts of the messages shown, "caption: text" each.
QStringList messages(const ui::ScriptedMessageService& script) {
  QStringList out;
  for (const auto& s : script.shown()) out << s.request.caption + QStringLiteral(": ") + s.request.text;
  return out;
}

}  // namespace

class TabsTest : public QObject {
  Q_OBJECT

  DemoServer server_;
  std::unique_ptr<db::TTable> log_;
  std::unique_ptr<TMyAppUtils> utils_;
  // No test shows a real message box: one the test does not script is
  // recorded and answered here.
  std::unique_ptr<ui::ScopedMessageScript> guard_;

  static QString defaultFile() { return app().defaultTabSettingsFile; }
  static void loginAs(const QString& id, int profileType, const QString& profileFile = QString()) {
    DemoServer::loginAs(id, profileType, profileFile);
  }

  std::unique_ptr<TTabs> makeTabs() {
    TabHost host;
    host.log = log_.get();
    host.ready = [] { return true; };
    return std::make_unique<TTabs>(host);
  }

  std::unique_ptr<db::TTable> people() {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = "Lookups";
    t->TableName = "People";
    t->Open();
    return t;
  }
  void setPeopleField(const QString& id, const QString& field, const QString& value) {
    auto t = people();
    QVERIFY(t->FindKey({engine::Value(id.toStdString())}));
    t->Edit();
    t->FieldByName(field)->setAsString(value);
    t->Post();
  }
  QString peopleField(const QString& id, const QString& field) {
    auto t = people();
    return t->FindKey({engine::Value(id.toStdString())}) ? t->FieldByName(field)->AsString() : QStringLiteral("?");
  }

  // The IDs a view shows, through its own navigation, in ascending order.
  static QList<int> ids(TFilterTable& v) {
    v.EnsureSorted();
    QList<int> out;
    for (v.First(); !v.Eof(); v.Next()) out << v.FieldByName("_ID")->AsInteger();
    std::sort(out.begin(), out.end());
    return out;
  }
  // The open requests of an owner, read straight from the table.
  QList<int> openRequestsOf(const QString& owner) {
    db::TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Log";
    t.Open();
    QList<int> out;
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("_OWNER")->AsString() == owner && t.FieldByName("_CLOSE_DATE")->IsNull())
        out << t.FieldByName("_ID")->AsInteger();
    std::sort(out.begin(), out.end());
    return out;
  }

 private slots:
  void initTestCase() { server_.make(80); }

  void init() {
    guard_ = std::make_unique<ui::ScopedMessageScript>();
    server_.open();
    log_ = std::make_unique<db::TTable>();
    log_->DatabaseName = "Log";
    log_->TableName = "Log";
    utils_ = std::make_unique<TMyAppUtils>(nullptr, nullptr, log_.get(), nullptr);
    log_->AutoCalcFields = true;
    QVERIFY(openTable(*log_));
    log_->AutoCalcFields = false;
  }

  void cleanup() {
    setNewTabFormRunner({});
    setTabDisplayFormRunner({});
    utils_.reset();
    log_.reset();
    server_.close();
    QVERIFY2((*guard_)->shown().empty(), qPrintable((*guard_)->report()));
    guard_.reset();
  }

  // The default tabs of a new server directory load without a message; the
  // "All Open" tab sorts by priority and age; the first tab is selected.
  void defaultTabs() {
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(labels(*tabs), kDefaultLabels);
    QCOMPARE(tabs->current(), 0);
    QVERIFY(!tabs->changed());
    for (int i = 0; i < tabs->count(); ++i) QCOMPARE(TTabs::recordSetOf(*tabs->view(i)), i);
    QCOMPARE(tabs->description(3), QStringLiteral("All open work requests"));
    QCOMPARE(tabs->view(3)->Sorts, QStringList({"_PRIORITY", "_Days_Open"}));
    QVERIFY(tabs->select(3));
    TFilterTable& open = *tabs->view(3);
    open.EnsureSorted();  // as the grid does when it shows the view
    QVERIFY(open.RecNum() > 0);
    QString last;
    for (open.First(); !open.Eof(); open.Next()) {
      QVERIFY(open.FieldByName("_CLOSE_DATE")->IsNull());
      const QString priority = open.FieldByName("_PRIORITY")->AsString();
      QVERIFY2(last.compare(priority, Qt::CaseInsensitive) <= 0, qPrintable(last + " > " + priority));
      last = priority;
    }
    QVERIFY(tabs->select(0));
    QCOMPARE(ids(*tabs->view(0)), openRequestsOf("JSMITH"));
  }

  // Saved to a file and to the user's People record, then loaded back:
  // labels, order, record sets, filters, sorts and titles come back, and
  // the profile type's other bits are kept.
  void roundTrip_data() {
    QTest::addColumn<bool>("toRecord");
    QTest::newRow("tab settings file") << false;
    QTest::newRow("People record") << true;
  }
  void roundTrip() {
    QFETCH(bool, toRecord);
    const QString file = server_.dir() + "/mine.zkp";
    if (toRecord) {
      loginAs("JSMITH", 2);
      setPeopleField("JSMITH", "_Profile_Type", "48");  // other bits than the type
    } else {
      QVERIFY(QFile::copy(defaultFile(), file));
      loginAs("JSMITH", 3, file);
    }
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    TabDefinition def;
    def.label = "Assisted Open";
    def.description = "What I help with, by priority";
    def.recordSet = CoOwnerRecords;
    def.after = 0;
    QCOMPARE(tabs->insertTab(def), 1);
    tabs->view(1)->Sorts = QStringList{"_PRIORITY"};
    tabs->view(1)->FilterList().AddValue("_STATUS", "Open");
    tabs->view(1)->SortModified = true;
    QVERIFY(tabs->select(4));
    tabs->setTitle("Everything open, newest last");
    QVERIFY(tabs->changed());
    QVERIFY(tabs->save());
    QVERIFY(!tabs->changed());
    QVERIFY2(script->satisfied(), qPrintable(script->report()));

    if (toRecord) {
      QCOMPARE(peopleField("JSMITH", "_Profile_Type").toInt(), 48 | 2);
      QVERIFY(peopleField("JSMITH", "_Profile_Info").contains("Count=6"));
    } else {
      TIniMemo saved(file);
      QCOMPARE(saved.readInteger("Tabs", "Count"), 6);
      QCOMPARE(saved.readString("Tabs", "Tab2"), QStringLiteral("Assisted Open"));
      QCOMPARE(saved.readInteger("Tabs", "Tab6.Position"), 5);
      QVERIFY(!saved.sectionExists("Tab1:Fields") || saved.readSectionKeys("Tab1:Fields").isEmpty());
      // The person line is kept without the user.
      QCOMPARE(saved.readString("Tab2:Range", "_CO_OWNER"), QStringLiteral("="));
    }

    auto again = makeTabs();
    again->load();
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(again->loadedFrom(), toRecord ? QString() : QFileInfo(file).canonicalFilePath());
    QCOMPARE(labels(*again), QStringList({"My Work", "Assisted Open", "Assisting", "To Close", "All Open", "All Requests"}));
    QCOMPARE(TTabs::recordSetOf(*again->view(1)), int(CoOwnerRecords));
    QCOMPARE(again->view(1)->Ranges.first(), QStringLiteral("_CO_OWNER=JSMITH=JSMITH"));
    QCOMPARE(again->description(1), QStringLiteral("What I help with, by priority"));
    QCOMPARE(again->view(1)->Sorts, QStringList{"_PRIORITY"});
    QCOMPARE(again->view(1)->FilterList().Count(), 1);
    QCOMPARE(again->view(1)->FilterList().Items(0)->value(0), QStringLiteral("Open"));
    QCOMPARE(again->description(4), QStringLiteral("Everything open, newest last"));
    QCOMPARE(again->view(4)->Sorts, QStringList({"_PRIORITY", "_Days_Open"}));
    QVERIFY(!again->changed());
  }

  // A missing or corrupt profile falls back to the default tabs, and a bad
  // default file to the one tab "My Work".
  void fallbacks_data() {
    QTest::addColumn<QByteArray>("profile");  // "missing": no file; "record": the user's empty People record
    QTest::addColumn<QByteArray>("defaults");  // "keep": the default file as made
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("profile without tabs") << QByteArray("[Tabs]\nCount=0\n") << QByteArray("keep") << kDefaultLabels
                                          << QStringList{"Corrupt tab settings file."};
    QTest::newRow("profile missing") << QByteArray("missing") << QByteArray("keep") << kDefaultLabels
                                     << QStringList{"Cannot find tab settings file."};
    QTest::newRow("profile and default without tabs")
        << QByteArray("[Tabs]\nCount=0\n") << QByteArray("[Tabs]\nCount=0\n") << QStringList{"My Work"}
        << QStringList{"Corrupt tab settings file.", "Corrupt tab settings file."};
    QTest::newRow("profile missing, default file unreadable")
        << QByteArray("missing") << QByteArray("[Tabs]\nCount=1\nTab1=X\n[Tab1:Table]\nTableName=NoSuchTable\n")
        << QStringList{"My Work"}
        << QStringList{"Cannot find tab settings file.", "Unable to open table", "Corrupt tab settings file."};
    QTest::newRow("no personal tabs, default without tabs")
        << QByteArray("record") << QByteArray("[Tabs]\nCount=0\n") << QStringList{"My Work"}
        << QStringList{"Corrupt tab settings file."};
  }
  void fallbacks() {
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, defaults);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, shown);
    const QString file = server_.dir() + "/profile.zkp";
    if (profile != "missing" && profile != "record") writeText(file, profile);
    if (defaults != "keep") writeText(defaultFile(), defaults);
    if (profile == "record")
      loginAs("JSMITH", 2);
    else
      loginAs("JSMITH", 3, file);
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    const QStringList texts = messages(*script);
    QCOMPARE(texts.size(), shown.size());
    for (int i = 0; i < shown.size(); ++i) QVERIFY2(texts[i].contains(shown[i]), qPrintable(texts[i]));
    for (const auto& s : script->shown())
      QVERIFY(s.request.caption == "Cannot Load Tab Settings" || s.request.caption == "Cannot Read");
    QCOMPARE(labels(*tabs), expected);
    if (expected == QStringList{"My Work"}) {
      QCOMPARE(tabs->description(0), QStringLiteral("My Work"));
      QCOMPARE(TTabs::recordSetOf(*tabs->view(0)), int(OwnerRecords));
      QCOMPARE(tabs->current(), 0);
      QCOMPARE(ids(*tabs->view(0)), openRequestsOf("JSMITH"));
    }
  }

  // A new user of profile type 2 without personal tabs gets the default
  // tabs and is asked on closing; Yes keeps them in the People record, after
  // which they load from there and nothing is asked. A type 1 user with
  // unchanged default tabs is not asked; with changes the type becomes 2.
  void question() {
    loginAs("BJONES", 2);
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Save Tab Settings", ui::Yes);
      auto tabs = makeTabs();
      tabs->load();
      QCOMPARE(labels(*tabs), kDefaultLabels);
      QVERIFY(tabs->changed());
      QVERIFY(tabs->canSave());
      QCOMPARE(tabs->question(), ui::Yes);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text, QStringLiteral("Save tab settings changes?"));
      QVERIFY(!tabs->changed());
    }
    QVERIFY(peopleField("BJONES", "_Profile_Info").contains("Count=5"));
    QCOMPARE(peopleField("BJONES", "_Profile_Type").toInt() & 0xF, 2);
    {
      ui::ScopedMessageScript script;
      auto tabs = makeTabs();
      tabs->load();
      QCOMPARE(tabs->loadedFrom(), QString());
      QCOMPARE(labels(*tabs), kDefaultLabels);
      QCOMPARE(tabs->question(), ui::NoButton);
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }

    loginAs("KPATEL", 1);
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    QCOMPARE(tabs->question(), ui::NoButton);
    tabs->view(2)->SortModified = true;
    script->expect("Confirm Save Tab Settings", ui::Cancel);
    QCOMPARE(tabs->question(), ui::Cancel);
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(app().login.profileType, 2);
    QVERIFY(tabs->changed());
    QVERIFY(peopleField("KPATEL", "_Profile_Info").isEmpty());
    // The default file is never written.
    QVERIFY(readText(defaultFile()).contains("Count=5"));
  }

  // A saved tab of the first record set shows the requests of whoever is
  // logged in when it loads.
  void recordSetFollowsUser() {
    const QString file = server_.dir() + "/shared.zkp";
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    QVERIFY(tabs->save(file));
    QVERIFY(readText(file).contains("_OWNER==\n"));
    QVERIFY(!readText(file).contains("JSMITH"));

    loginAs("MCHEN", 3, file);
    const QList<int> mine = openRequestsOf("MCHEN");
    QVERIFY(!mine.isEmpty());
    QVERIFY(mine != openRequestsOf("JSMITH"));
    auto other = makeTabs();
    other->load();
    QCOMPARE(other->view(0)->Ranges.first(), QStringLiteral("_OWNER=MCHEN=MCHEN"));
    QCOMPARE(ids(*other->view(0)), mine);
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
  }

  // The commands of the Tabs menu through the tab dialog: new, modify in
  // place, a duplicate label refused, delete asked and refused for the last
  // tab; enablement and hints.
  void dialogCommands() {
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    QSignalSpy listSpy(tabs.get(), &TTabs::listChanged);
    QVERIFY(tabs->canNew() && tabs->canModify() && tabs->canDelete() && tabs->canReload());
    QVERIFY(!tabs->canSave());

    // New: "All Open Records" and the last position preselected; a label
    // already taken keeps the dialog open until it is changed.
    script->expect("Duplicate Tab Name", ui::OK);
    setNewTabFormRunner([](TNewTabForm& f) {
      if (f.windowTitle() != "New Tab Properties") return int(QDialog::Rejected);
      if (f.RecordSetCombo->currentIndex() != AllOpenRecords) return int(QDialog::Rejected);
      if (f.PositionCombo->currentText() != "All Requests") return int(QDialog::Rejected);
      if (f.OKButton->isEnabled()) return int(QDialog::Rejected);  // no label yet
      f.LabelEdit->setText("assisting");
      f.DescriptionEdit->setText("Everything closed by me");
      f.RecordSetCombo->setCurrentIndex(CloserRecords);
      f.OKButtonClick();
      if (f.result() == QDialog::Accepted) return int(QDialog::Rejected);
      f.LabelEdit->setText("Closed by me");
      f.OKButtonClick();
      return f.result();
    });
    QVERIFY(tabs->newTab());
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(script->shown().front().request.text,
             QStringLiteral("There is already a tab named:  assisting.\r\rPlease choose another tab name."));
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(tabs->label(5), QStringLiteral("Closed by me"));
    QCOMPARE(tabs->current(), 5);
    QCOMPARE(TTabs::recordSetOf(*tabs->view(5)), int(CloserRecords));
    QVERIFY(tabs->tabsChanged());
    QVERIFY(listSpy.count() > 0);

    // Modify keeps the tab's place when the position is left alone.
    QVERIFY(tabs->select(1));
    setNewTabFormRunner([](TNewTabForm& f) {
      if (f.windowTitle() != "Modify Tab Properties - Open work requests I assist with") return int(QDialog::Rejected);
      if (f.PositionCombo->findText("Assisting") >= 0) return int(QDialog::Rejected);
      if (f.RecordSetCombo->currentIndex() != CoOwnerRecords) return int(QDialog::Rejected);
      f.LabelEdit->setText("Helping");
      f.RecordSetCombo->setCurrentIndex(AllOpenRecords);
      f.OKButtonClick();
      return f.result();
    });
    QVERIFY(tabs->modifyTab());
    QCOMPARE(labels(*tabs), QStringList({"My Work", "Helping", "To Close", "All Open", "All Requests", "Closed by me"}));
    QCOMPARE(tabs->current(), 1);
    QCOMPARE(TTabs::recordSetOf(*tabs->view(1)), int(AllOpenRecords));

    // Delete asks; No keeps the tab, Yes removes it and the tab at its place
    // becomes current.
    script->expect("Confirm Delete Tab", ui::No).expect("Confirm Delete Tab", ui::Yes);
    setNewTabFormRunner([](TNewTabForm& f) {
      if (f.windowTitle() != "Delete Tab" || f.OKButton->text() != "Delete" || !f.LabelEdit->isReadOnly())
        return int(QDialog::Rejected);
      f.OKButtonClick();
      if (f.result() != QDialog::Accepted) f.OKButtonClick();
      return f.result();
    });
    QVERIFY(tabs->deleteTab());
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(labels(*tabs), QStringList({"My Work", "To Close", "All Open", "All Requests", "Closed by me"}));
    QCOMPARE(tabs->current(), 1);

    // The last tab cannot be deleted: the dialog does not even open.
    while (tabs->count() > 1) QVERIFY(tabs->removeTab(tabs->count() - 1));
    bool opened = false;
    setNewTabFormRunner([&](TNewTabForm&) {
      opened = true;
      return int(QDialog::Accepted);
    });
    QVERIFY(!tabs->canDelete());
    QVERIFY(!tabs->deleteTab());
    QVERIFY(!opened);
    QCOMPARE(tabs->count(), 1);

    // Hints: the description, or label|description with long hints.
    app().longHints = true;
    QCOMPARE(tabs->hint(0), QStringLiteral("My Work|Open work requests I own"));
    app().longHints = false;
    QCOMPARE(tabs->hint(0), QStringLiteral("Open work requests I own"));

    // A user without any right gets none of the commands.
    server_.permission().setGroup("Guest");
    QVERIFY(!tabs->canNew() && !tabs->canModify() && !tabs->canReload());
    QVERIFY(!tabs->newTab());
  }

  // The label and the description are kept one line each in the settings:
  // text holding a line break (pasted, say) is refused with a message and
  // the dialog stays open until it is fixed.
  void tabPropertiesOnOneLine() {
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    script->expect("Invalid Tab Properties", ui::OK).expect("Invalid Tab Properties", ui::OK);
    QStringList refusedAt;
    setNewTabFormRunner([&](TNewTabForm& f) {
      f.LabelEdit->setText("Two\nlines");
      f.DescriptionEdit->setText("Fine");
      f.OKButtonClick();
      if (f.result() == QDialog::Accepted) return int(QDialog::Rejected);
      refusedAt << "label";
      f.LabelEdit->setText("One line");
      f.DescriptionEdit->setText("Mine\r[Tabs]\rCount=0");
      f.OKButtonClick();
      if (f.result() == QDialog::Accepted) return int(QDialog::Rejected);
      refusedAt << "description";
      f.DescriptionEdit->setText("Mine");
      f.OKButtonClick();
      return f.result();
    });
    QVERIFY(tabs->newTab());
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QCOMPARE(refusedAt, QStringList({"label", "description"}));
    QCOMPARE(script->shown().front().request.text,
             QStringLiteral("The tab label cannot hold a line break.\r\rPlease enter it on one line."));
    QCOMPARE(script->shown().back().request.text,
             QStringLiteral("The description cannot hold a line break.\r\rPlease enter it on one line."));
    QCOMPARE(tabs->label(tabs->current()), QStringLiteral("One line"));
    QCOMPARE(tabs->description(tabs->current()), QStringLiteral("Mine"));
  }

  // A save that cannot write leaves the old file as it was, says why and
  // keeps the changes.
  void failedSaveKeepsFile_data() {
    QTest::addColumn<bool>("readOnlyDirectory");
    QTest::newRow("read-only directory") << true;
    QTest::newRow("file size limit") << false;
  }
  void failedSaveKeepsFile() {
    QFETCH(bool, readOnlyDirectory);
    if (readOnlyDirectory && ::geteuid() == 0) QSKIP("the superuser writes to read-only directories");
    const QString dir = server_.dir() + "/profiles";
    QDir().mkpath(dir);
    const QString file = dir + "/mine.zkp";
    QFile::copy(defaultFile(), file);
    const QByteArray before = readText(file);
    loginAs("JSMITH", 3, file);
    ui::ScopedMessageScript script;
    auto tabs = makeTabs();
    tabs->load();
    tabs->view(0)->SortModified = true;
    script->expect("Cannot Save Tab Settings", ui::OK);
    bool saved = true;
    if (readOnlyDirectory) {
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
      saved = tabs->save();
      QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
      rlimit old{};
      getrlimit(RLIMIT_FSIZE, &old);
      rlimit small = old;
      small.rlim_cur = 200;
      setrlimit(RLIMIT_FSIZE, &small);
      saved = tabs->save();
      setrlimit(RLIMIT_FSIZE, &old);
    }
    QVERIFY(!saved);
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
    QVERIFY(script->shown().front().request.text.startsWith("Cannot save tab settings to file: \r" + file));
    QCOMPARE(readText(file), before);
    QVERIFY(tabs->changed());
    // No half-written file is left beside it (the lock file of the settings
    // file stays, as with every settings file).
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    files.removeAll("mine.zkp.lock");
    QCOMPARE(files, QStringList{"mine.zkp"});
  }

  // The tab display style: kept in "Tabs.Style", applied at once by the
  // dialog, and the sizes of side and button tabs.
  void tabDisplay() {
    UserRegistry& reg = *app().registry;
    QVERIFY(readTabStyle(reg) == TabStyle{});
    writeTabStyle(reg, TabStyle{TabsLeft, true, true});
    QVERIFY((readTabStyle(reg) == TabStyle{TabsLeft, true, true}));
    reg.writeInteger("Tabs.Style", "Style", 9);
    QCOMPARE(readTabStyle(reg).style, int(TabsTop));

    QList<TabStyle> applied;
    setTabDisplayFormRunner([](TTabDisplayForm& f) {
      if (f.LinesCheck->isEnabled()) return 0;  // top tabs: neither choice
      f.StyleButtons[TabsRight]->click();
      f.WideCheck->click();
      f.OKButton->click();
      return f.result();
    });
    const TabStyle chosen = showTabDisplay(TabStyle{}, [&](const TabStyle& s) { applied << s; });
    QVERIFY((chosen == TabStyle{TabsRight, false, true}));
    QVERIFY((applied == QList<TabStyle>{{TabsRight, false, false}, {TabsRight, false, true}}));

    TZephTabBar bar;
    bar.addTab(QString());
    bar.setTabLabel(0, "All Open");
    bar.setTabStyle(TabStyle{TabsLeft, true, true});
    QCOMPARE(bar.shape(), QTabBar::RoundedWest);
    QCOMPARE(bar.tabText(0), QStringLiteral(" All\nOpen "));
    const QFontMetrics fm = bar.fontMetrics();
    QCOMPARE(bar.tabRect(0).size(), QSize(2 * fm.height() + 6, 10 * fm.horizontalAdvance('W') + 4));
    bar.setTabStyle(TabStyle{TabsButtons, false, false});
    QCOMPARE(bar.tabText(0), QStringLiteral(" All Open "));
    QCOMPARE(bar.tabRect(0).size(), QSize(5 * fm.horizontalAdvance('W') + 4, fm.height() + 6));
  }
};

KESTA_TEST_CLASS(TabsTest)

#include "TabsTest.moc"
