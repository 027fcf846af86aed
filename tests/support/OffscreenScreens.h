#pragma once
// Screens of a given size for widget tests. Called before the QApplication is
// made: on the offscreen platform (QT_QPA_PLATFORM=offscreen) the platform
// gets a configuration file with the given screens, the first of them the
// primary one. On any other platform nothing changes and screenSetUp() is
// false, so that tests that need the sizes can skip.

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QTemporaryFile>

#include <memory>

namespace kesta::test {

inline bool& screensConfigured() {
  static bool configured = false;
  return configured;
}

// The screens as the offscreen platform takes them.
inline QByteArray offscreenConfiguration(const QList<QRect>& screens) {
  QJsonArray list;
  int n = 0;
  for (const QRect& r : screens)
    list.append(QJsonObject{{"name", QStringLiteral("Screen%1").arg(++n)},
                            {"x", r.x()},
                            {"y", r.y()},
                            {"width", r.width()},
                            {"height", r.height()},
                            {"logicalDpi", 96},
                            {"logicalBaseDpi", 96},
                            {"dpr", 1}});
  return QJsonDocument(QJsonObject{{"screens", list}}).toJson();
}

inline void useOffscreenScreens(const QList<QRect>& screens) {
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return;
  static std::unique_ptr<QTemporaryFile> file;
  file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kesta-screens-XXXXXX.json"));
  if (!file->open()) return;
  file->write(offscreenConfiguration(screens));
  file->flush();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file->fileName().toLocal8Bit());
  screensConfigured() = true;
}

// Whether useOffscreenScreens took effect.
inline bool screenSetUp() { return screensConfigured(); }

}  // namespace kesta::test
