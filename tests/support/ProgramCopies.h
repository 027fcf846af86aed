#pragma once
// Copies of the project's programs with another version in their version
// record, for the tests of the update hand-off.

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>

namespace kesta::test {

inline const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther;

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies a program file, its record saying the given version (which must be
// as long as the one it replaces); an empty version breaks the record so the
// copy has none.
inline void copyWithVersion(const QString& from, const QString& to, const QString& version) {
  QByteArray bytes = readAll(from);
  static const QRegularExpression re(QStringLiteral("KESTA-VERSION\\{file=[0-9.]+;product=[0-9.]+\\}"));
  const auto m = re.match(QString::fromLatin1(bytes));
  ASSERT_TRUE(m.hasMatch()) << from.toStdString();
  const QByteArray record = version.isEmpty()
                                ? m.captured().toLatin1().replace("KESTA-", "XXXXX-")
                                : ("KESTA-VERSION{file=" + version + ";product=" + version + "}").toLatin1();
  ASSERT_EQ(record.size(), m.capturedLength()) << "versions must keep the record's length";
  bytes.replace(m.capturedStart(), m.capturedLength(), record);
  QFile f(to);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << to.toStdString();
  f.write(bytes);
  f.close();
  f.setPermissions(kExecutable);
}

}  // namespace kesta::test
