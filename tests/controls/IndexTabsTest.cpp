// The index bar: the letter groups for every button count, the captions by
// height and width, the clamped gap and border, and the mouse (a click
// reports the button; releasing over another button reports nothing).

#include "client/controls/IndexTabs.h"
#include "tests/controls/ControlsTests.h"

#include <QFontMetrics>
#include <QTest>

namespace kesta::client::test {
namespace {

class IndexTabsTest : public QObject {
  Q_OBJECT

  // A bar exactly tall enough for `buttons` buttons.
  static int heightFor(const TIndexTabs& bar, int buttons) {
    const int h = QFontMetrics(bar.font()).height() + 4;
    // There is one gap fewer than there are buttons, so one is taken off again. With a font height
    // of 16, a gap of 2 and no border, h is 20 and five buttons need 5 * 22 - 2 = 108 pixels.
    return buttons * (h + bar.ButtonGap()) - bar.ButtonGap() + 2 * bar.BorderWidth();
  }

 private slots:
  // Joining the groups for each count catches a letter that is missing, doubled or out of order.
  // Both arguments count from 1.
  void letterGroupsCoverTheAlphabetInOrder() {
    for (int n = 1; n <= 26; ++n) {
      QString all;
      for (int k = 1; k <= n; ++k) {
        const QString g = TIndexTabs::GroupLetters(n, k);
        QVERIFY2(!g.isEmpty(), qPrintable(QString("n %1 k %2").arg(n).arg(k)));
        all += g;
      }
      QCOMPARE(all, QString("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    }
    const struct {
      int n, k;
      // The groups need not be equal: two buttons split the alphabet into 12 and 14 letters, and
      // four into 7, 6, 6 and 7.
      const char* letters;
    } cases[] = {{2, 1, "ABCDEFGHIJKL"}, {4, 2, "HIJKLM"}, {13, 10, "T"}, {24, 16, "PQ"}, {26, 26, "Z"}, {5, 5, "UVWXYZ"}};
    for (const auto& c : cases) QCOMPARE(TIndexTabs::GroupLetters(c.n, c.k), QString(c.letters));
  }

  void fiveButtonsShowFourGroupsCutWhenNarrow() {
    TIndexTabs bar;
    bar.setUpperCase(true);
    bar.resize(35, heightFor(bar, 5));
    QCOMPARE(bar.ButtonCount(), 5);
    QCOMPARE(bar.Caption(0), QString("123"));
    const QStringList narrow{"A-G", "H-M", "N-S", "T-Z"};
    // Button 0 is "123", so letter group k belongs to button k and to narrow[k - 1]. Five buttons
    // thus show the split for four groups.
    for (int k = 1; k <= 4; ++k) QCOMPARE(bar.Caption(k), narrow[k - 1]);
    bar.resize(400, heightFor(bar, 5));
    QCOMPARE(bar.Caption(1), QString("ABCDEFG"));
    bar.setUpperCase(false);
    QCOMPARE(bar.Caption(1), QString("abcdefg"));
    // Rectangles: border, gap and height as laid out.
    bar.setBorderWidth(3);
    bar.setButtonGap(4);
    const int h = QFontMetrics(bar.font()).height() + 4;
    // Two buttons and two gaps lie above button 2, below the border. With h = 20 that gives 2 * 24
    // + 3 = 51.
    QCOMPARE(bar.ButtonRect(2).top(), 2 * (h + 4) + 3);
    QCOMPARE(bar.ButtonRect(2).height(), h);
    QCOMPARE(bar.ButtonRect(2).left(), 3);
  }

  void aShortBarStillShowsTwoButtonsAndATallOneAtMost27() {
    TIndexTabs bar;
    bar.setUpperCase(true);
    bar.resize(35, 5);
    QCOMPARE(bar.ButtonCount(), 2);
    QCOMPARE(bar.Caption(1), QString("A-Z"));
    bar.resize(35, 5000);
    // The limit is the "123" button plus one button for each of the 26 letters. A group of one
    // letter shows just that letter, not a range.
    QCOMPARE(bar.ButtonCount(), 27);
    QCOMPARE(bar.Caption(26), QString("Z"));
  }

  void gapAndBorderAreClamped() {
    TIndexTabs bar;
    QCOMPARE(bar.ButtonGap(), 2);
    QCOMPARE(bar.BorderWidth(), 0);
    bar.setButtonGap(20);
    QCOMPARE(bar.ButtonGap(), 16);
    bar.setButtonGap(-1);
    QCOMPARE(bar.ButtonGap(), 0);
    bar.setBorderWidth(99);
    QCOMPARE(bar.BorderWidth(), 16);
  }

  void aClickReportsTheButtonAndAReleaseElsewhereNothing() {
    TIndexTabs bar;
    bar.setUpperCase(true);
    bar.resize(35, heightFor(bar, 5));
    bar.show();
    // The bar has to be on screen before mouse events are sent to it.
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QList<QPair<int, QString>> clicks;
    bar.OnButtonClick = [&clicks](TIndexTabs&, int index, const QString& caption) { clicks.append({index, caption}); };
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.ButtonRect(2).center());
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks[0].first, 2);
    QCOMPARE(clicks[0].second, QString("H-M"));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.ButtonRect(0).center());
    QCOMPARE(clicks.last().second, QString("123"));
    // Pressed on one button, released over another: no event.
    QTest::mousePress(&bar, Qt::LeftButton, {}, bar.ButtonRect(1).center());
    QCOMPARE(bar.Pressed(), 1);
    QTest::mouseMove(&bar, bar.ButtonRect(3).center());
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, bar.ButtonRect(3).center());
    // The two earlier clicks are still the whole list, so the drag from button 1 to button 3 added
    // nothing.
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(bar.Pressed(), -1);
  }

  void hotTrackFollowsTheMouseOverShownButtonsOnly() {
    TIndexTabs bar;
    bar.setHotTrack(true);
    // Five extra pixels are too few for a fourth button, which needs the gap of 2 plus the font
    // height and 4 more. The point tested below lies inside the bar but under button 3's end.
    bar.resize(35, heightFor(bar, 3) + 5);  // room below the last button
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(bar.ButtonCount(), 3);
    QTest::mouseMove(&bar, bar.ButtonRect(1).center());
    QCOMPARE(bar.Hot(), 1);
    QTest::mouseMove(&bar, QPoint(10, bar.height() - 2));
    QCOMPARE(bar.Hot(), -1);
  }
};

}  // namespace

std::unique_ptr<QObject> makeIndexTabsTest() { return std::make_unique<IndexTabsTest>(); }

}  // namespace kesta::client::test

#include "IndexTabsTest.moc"
