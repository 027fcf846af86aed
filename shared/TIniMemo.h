#pragma once
// TIniMemo: ini-style settings text (sections, key=value lines) held in
// memory and read from and written to either a file or a memo field.
//
// Format: a line beginning with "[" starts a section named by the text up to
// the first "]" (names compared without regard to case; of two sections with
// one name the first counts). Inside a section, empty lines and lines that
// begin with a blank are ignored. A key line is key=value; keys compare
// without regard to case; a value wrapped in single quotes is returned
// without them. Booleans are integers; dates are day serials.
//
// File mode: every write is a read-modify-write of the file under a lock,
// and the new text replaces the file atomically, so concurrent writers of
// different keys lose nothing and no reader sees a torn file.

#include "platform/base/QtError.h"
#include "platform/db/IniMemoField.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kesta {

class IniMemoError : public QtError {
 public:
  using QtError::QtError;
};

// The memo field a memo-mode TIniMemo loads from and saves to is any
// IniMemoField; the data-access layer's memo fields implement it.

class TIniMemo {
 public:
  // File mode when a name is given, memo mode otherwise.
  explicit TIniMemo(const QString& fileName = QString());

  bool isFileMode() const { return !fileName_.isEmpty(); }
  const QString& fileName() const { return fileName_; }

  void setMemoField(IniMemoField* field) { memoField_ = field; stale_ = true; }
  IniMemoField* memoField() const { return memoField_; }
  // In memo mode, reads use the lines as they are instead of reloading.
  bool keepLines = false;

  // The text as lines. Changing them through setLines rebuilds the index.
  const QStringList& lines();
  void setLines(const QStringList& lines);
  QString text();
  void setText(const QString& text);

  // Marks the lines stale so the next read sees the file as it is now.
  void refresh();
  void loadFromMemoField();
  void saveToMemoField();

  QString readString(const QString& section, const QString& key, const QString& defaultValue = QString());
  int readInteger(const QString& section, const QString& key, int defaultValue = 0);
  bool readBool(const QString& section, const QString& key, bool defaultValue = false);
  double readFloat(const QString& section, const QString& key, double defaultValue = 0.0);
  // A day serial: read as a number, else as a date and time, else as a date
  // (system short formats, then ISO); anything else gives 0.
  double readDate(const QString& section, const QString& key, double defaultValue = 0.0);
  QStringList readSectionKeys(const QString& section);
  QStringList readSectionLines(const QString& section);
  QStringList readSections();
  bool sectionExists(const QString& section);
  bool valueExists(const QString& section, const QString& key);

  void writeString(const QString& section, const QString& key, const QString& value);
  void writeInteger(const QString& section, const QString& key, int value);
  void writeBool(const QString& section, const QString& key, bool value);
  void writeFloat(const QString& section, const QString& key, double value);
  void writeDate(const QString& section, const QString& key, double daySerial) { writeFloat(section, key, daySerial); }
  // Writes several keys of one section in one step: in file mode one
  // read-modify-write under the lock and one atomic replacement, so a reader
  // sees either none or all of the new values.
  void writeStrings(const QString& section, const QList<QPair<QString, QString>>& values);
  void eraseSection(const QString& section);
  void deleteKey(const QString& section, const QString& key);
  // Replaces the whole text: in file mode in one step under the lock, the
  // new file written beside the old and renamed over it, so that a failed
  // write leaves the old file as it was.
  void replaceLines(const QStringList& lines);

  // Throws IniMemoError, naming what is wrong, for an entry that would not
  // read back as written: a section, key or value holding a carriage return
  // or a line feed (it would start lines of its own, so other keys and
  // sections), a section holding "]", or a key holding "=" or beginning
  // with "[", a blank or a tab. Every write checks all its entries first and
  // writes nothing when one is refused.
  static void checkEntry(const QString& section, const QString& key, const QString& value);

  // Pure text operations on a list of lines, shared by both modes.
  static void setValueInLines(QStringList& lines, const QString& section, const QString& key,
                              const QString& value);
  static void eraseSectionInLines(QStringList& lines, const QString& section);
  static void deleteKeyInLines(QStringList& lines, const QString& section, const QString& key);

 private:
  void ensureLoaded();
  void rebuildIndex();
  int sectionLine(const QString& section) const;
  int keyLine(int header, const QString& key) const;
  template <typename Edit> void modify(Edit edit);

  QString fileName_;
  IniMemoField* memoField_ = nullptr;
  QStringList lines_;
  QHash<QString, int> sectionIndex_;
  bool stale_ = true;
};

}  // namespace kesta
