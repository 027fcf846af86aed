/*
 * Keeps an INI-style text as a list of lines and finds sections and keys by scanning it, so that
 * lines an edit does not concern survive unchanged. The text comes from a file, a memo field or
 * the caller. Reads load it lazily, when it is marked stale, and use an index of section headers.
 * Edits pass through modify(), which changes the lines in memory or, with a file, locks, re-reads,
 * edits and replaces the file. Entries are checked before an edit, so that what is written can be
 * parsed again.
 */
#include "shared/TIniMemo.h"

#include "platform/os/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesta {
namespace {

// Only a bracket in the first column makes a header; " [Log]" with a leading blank is an ignored
// line.
bool isHeader(const QString& line) { return line.startsWith(QLatin1Char('[')); }

// Lines that begin with a blank or a tab are not entries: " Path=x" is not found as a key, yet it
// stays in the text when other keys are edited.
bool isIgnored(const QString& line) {
  return line.isEmpty() || line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t');
}

// Text after the bracket is dropped, so "[Log] old" is section Log. Without a closing bracket the
// rest of the line is the name.
QString sectionName(const QString& header) {
  const int close = int(header.indexOf(QLatin1Char(']')));
  return close < 0 ? header.mid(1) : header.mid(1, close - 1);
}

// "Path = x" has the key "Path". A line without "=" is a key as a whole, and its value reads as
// empty.
QString keyOf(const QString& line) {
  const int eq = int(line.indexOf(QLatin1Char('=')));
  return (eq < 0 ? line : line.left(eq)).trimmed();
}

// Accepts both line endings: "a\r\nb\r\n" and "a\nb" both give the lines a and b.
QStringList splitLines(const QByteArray& data) {
  QString text = QString::fromUtf8(data);
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  // A final line break does not start another line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Index of the first header named so, or -1.
int findSection(const QStringList& lines, const QString& section) {
  for (int i = 0; i < lines.size(); ++i)
    if (isHeader(lines[i]) && sectionName(lines[i]).compare(section, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// Gives the index just past the section's last line, which is the next header or the end of the
// list.
int sectionEnd(const QStringList& lines, int header) {
  int i = header + 1;
  while (i < lines.size() && !isHeader(lines[i])) ++i;
  return i;
}

// The first match wins when a key is repeated, for reading and for writing alike. The header must
// be a valid index, so callers test for -1 first.
int findKey(const QStringList& lines, int header, const QString& key) {
  const int end = sectionEnd(lines, header);
  for (int i = header + 1; i < end; ++i)
    if (!isIgnored(lines[i]) && keyOf(lines[i]).compare(key, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

[[noreturn]] void fileError(const QString& what, const QString& path, const QString& reason) {
  throw IniMemoError(QStringLiteral("%1 \"%2\". %3").arg(what, path, reason));
}

[[noreturn]] void fileError(const QString& what, const QString& path, int err) {
  fileError(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

// Holds a lock on the sidecar lock file of a settings file for the life of
// the object. The lock belongs to the open file description, so it is
// released when the process dies.
class FileLock {
 public:
  explicit FileLock(const QString& path) {
    // The lock sits on a separate file because replaceFile() renames a new file over the settings
    // file. A lock on the settings file itself would stay with the replaced one, and the next
    // writer would not meet it.
    const QByteArray name = QFile::encodeName(path + QStringLiteral(".lock"));
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) fileError(QStringLiteral("Cannot lock file"), path, errno);
    // Zeroed start and length cover the whole file, and open file description locks require l_pid
    // to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Waits until the lock is free; a signal can interrupt the wait, which then simply starts
    // again.
    while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) {
        // errno is saved because close() may change it, and the descriptor is closed here because
        // a constructor that throws does not get its destructor run.
        const int err = errno;
        ::close(fd_);
        fileError(QStringLiteral("Cannot lock file"), path, err);
      }
    }
  }
  // Closing the descriptor releases the lock. The lock file itself stays on disk for the next
  // writer.
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

QByteArray readWhole(const QString& path, bool mustExist) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    // When the file need not exist, a missing one counts as empty, which lets the first write
    // create it. One that exists but cannot be opened is still an error, so it is not overwritten
    // as if it were empty.
    if (!mustExist && !f.exists()) return QByteArray();
    fileError(QStringLiteral("Cannot open file"), path, f.errorString());
  }
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) fileError(QStringLiteral("Cannot read file"), path, f.errorString());
  return data;
}

// Writes the text to a temporary file beside the target, flushes it to disk
// and renames it over the target.
void replaceFile(const QString& path, const QByteArray& data) {
  const QFileInfo fi(path);
  // The temporary file is in the target's own directory because rename() replaces a file in one
  // step only within a file system. mkstemp() puts the real name into this buffer, which the later
  // calls use.
  QByteArray tmpl = QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
                                      QStringLiteral(".XXXXXX"));
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) fileError(QStringLiteral("Cannot create file"), path, errno);
  struct stat st {};
  // mkstemp() creates the file for its owner only, so the old file's permissions are carried over,
  // or 0644 is used for a new file; otherwise other users could lose access after a write.
  const mode_t mode = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    // write() may take only part of the data: if 4096 of 10000 bytes go out, the loop continues
    // with the remaining 5904.
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmpl.constData());
      fileError(QStringLiteral("Cannot write file"), path, err);
    }
    p += n;
    left -= n;
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.constData());
    fileError(QStringLiteral("Cannot write file"), path, err);
  }
  // Readers take no lock; they rely on this step, which shows them either the old file or the
  // complete new one.
  if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
    const int err = errno;
    ::unlink(tmpl.constData());
    fileError(QStringLiteral("Cannot write file"), path, err);
  }
}

// The last line gets a line break too, and splitLines() does not count it as another line, so
// repeated writes do not add lines at the end.
QByteArray joinLines(const QStringList& lines, bool crlf) {
  const QString eol = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
  QString text;
  for (const QString& l : lines) {
    text += l;
    text += eol;
  }
  return text.toUtf8();
}

}  // namespace

TIniMemo::TIniMemo(const QString& fileName) : fileName_(fileName) {}

void TIniMemo::refresh() { stale_ = true; }

// A file is read only when marked stale, and the mark is cleared after the read has succeeded, so
// a failed read is tried again next time. Outside file mode a reload needs an assigned memo field
// and keepLines switched off; otherwise the lines in memory stand.
void TIniMemo::ensureLoaded() {
  if (isFileMode()) {
    if (!stale_) return;
    lines_ = splitLines(readWhole(fileName_, true));
    rebuildIndex();
    stale_ = false;
  } else if (stale_ && !keepLines && memoField_) {
    loadFromMemoField();
  }
}

// The index holds line numbers, so it must be rebuilt whenever lines_ changes. For a repeated
// section the first header wins, as in findSection(), so reads and edits meet the same one.
void TIniMemo::rebuildIndex() {
  sectionIndex_.clear();
  for (int i = 0; i < lines_.size(); ++i)
    if (isHeader(lines_[i])) {
      const QString name = sectionName(lines_[i]).toUpper();
      if (!sectionIndex_.contains(name)) sectionIndex_.insert(name, i);
    }
}

const QStringList& TIniMemo::lines() {
  ensureLoaded();
  return lines_;
}

void TIniMemo::setLines(const QStringList& lines) {
  lines_ = lines;
  rebuildIndex();
  // The given lines now count as current, so the next read does not load over them unless
  // refresh() is called.
  stale_ = false;
}

QString TIniMemo::text() {
  ensureLoaded();
  return lines_.join(QLatin1Char('\n'));
}

void TIniMemo::setText(const QString& text) { setLines(splitLines(text.toUtf8())); }

void TIniMemo::loadFromMemoField() {
  if (!memoField_) throw IniMemoError(QStringLiteral("Memo field is not assigned."));
  // Pending edits are posted before the text is fetched, so that the text read next can include
  // them.
  memoField_->postPendingEdits();
  setText(memoField_->memoText());
}

void TIniMemo::saveToMemoField() {
  if (!memoField_) throw IniMemoError(QStringLiteral("Memo field is not assigned."));
  ensureLoaded();
  memoField_->setMemoText(lines_.join(QStringLiteral("\r\n")));
}

int TIniMemo::sectionLine(const QString& section) const {
  return sectionIndex_.value(section.toUpper(), -1);
}

int TIniMemo::keyLine(int header, const QString& key) const { return findKey(lines_, header, key); }

QString TIniMemo::readString(const QString& section, const QString& key, const QString& defaultValue) {
  ensureLoaded();
  const int header = sectionLine(section);
  if (header < 0) return defaultValue;
  const int line = keyLine(header, key);
  if (line < 0) return defaultValue;
  const QString& l = lines_[line];
  const int eq = int(l.indexOf(QLatin1Char('=')));
  // Only the first "=" separates, so "a=b=c" has the value "b=c".
  QString value = eq < 0 ? QString() : l.mid(eq + 1);
  // One pair of single quotes is removed, which lets a stored value keep outer blanks through
  // callers that trim: 'x ' gives x with its blank. The length test keeps a lone quote from
  // counting as a pair.
  if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
    value = value.mid(1, value.size() - 2);
  return value;
}

int TIniMemo::readInteger(const QString& section, const QString& key, int defaultValue) {
  const QString s = readString(section, key, QString::number(defaultValue)).trimmed();
  bool ok = false;
  const int v = s.toInt(&ok);
  // An existing key whose value is empty or not a whole number gives the default, just as a
  // missing key does.
  return ok ? v : defaultValue;
}

bool TIniMemo::readBool(const QString& section, const QString& key, bool defaultValue) {
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double TIniMemo::readFloat(const QString& section, const QString& key, double defaultValue) {
  const QString s = readString(section, key, QString()).trimmed();
  bool ok = false;
  // Parsed in the C locale, so "1.5" means the same whatever decimal sign the system uses.
  const double v = QLocale::c().toDouble(s, &ok);
  return ok ? v : defaultValue;
}

double TIniMemo::readDate(const QString& section, const QString& key, double defaultValue) {
  const QLocale sys = QLocale::system();
  // The default passes through the same text parsing as a stored value, in the system's short
  // format, so parts that this format leaves out, such as seconds, are lost.
  const QString def =
      defaultValue == 0.0 ? QString() : sys.toString(os::fromDaySerial(defaultValue), QLocale::ShortFormat);
  const QString s = readString(section, key, def).trimmed();
  // An empty stored value means no date and gives 0.0, not the default. The same holds at the end
  // for text that no format matches.
  if (s.isEmpty()) return 0.0;
  bool ok = false;
  // A plain number is taken as a day serial before the date formats are tried, so "36526.5" comes
  // back as it is. After that come date with time, then date alone, each in the system's format
  // first and in ISO form second.
  const double v = QLocale::c().toDouble(s, &ok);
  if (ok) return v;
  QDateTime dt = sys.toDateTime(s, QLocale::ShortFormat);
  if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODate);
  if (dt.isValid()) return os::toDaySerial(dt);
  QDate d = sys.toDate(s, QLocale::ShortFormat);
  if (!d.isValid()) d = QDate::fromString(s, Qt::ISODate);
  return d.isValid() ? os::toDaySerial(d) : 0.0;
}

QStringList TIniMemo::readSectionKeys(const QString& section) {
  ensureLoaded();
  QStringList keys;
  const int header = sectionLine(section);
  if (header < 0) return keys;
  const int end = sectionEnd(lines_, header);
  // A repeated key is listed as often as it occurs, although readString() reaches only its first
  // line.
  for (int i = header + 1; i < end; ++i)
    if (!isIgnored(lines_[i])) keys.append(keyOf(lines_[i]));
  return keys;
}

QStringList TIniMemo::readSectionLines(const QString& section) {
  ensureLoaded();
  QStringList out;
  const int header = sectionLine(section);
  if (header < 0) return out;
  const int end = sectionEnd(lines_, header);
  for (int i = header + 1; i < end; ++i)
    if (!isIgnored(lines_[i])) out.append(lines_[i]);
  return out;
}

QStringList TIniMemo::readSections() {
  ensureLoaded();
  QStringList out;
  QHash<QString, bool> seen;
  for (const QString& l : lines_)
    if (isHeader(l)) {
      const QString name = sectionName(l);
      // Names that differ only in case are one section, listed once in the spelling of its first
      // header.
      if (!seen.contains(name.toUpper())) {
        seen.insert(name.toUpper(), true);
        out.append(name);
      }
    }
  return out;
}

bool TIniMemo::sectionExists(const QString& section) {
  ensureLoaded();
  return sectionLine(section) >= 0;
}

bool TIniMemo::valueExists(const QString& section, const QString& key) {
  ensureLoaded();
  const int header = sectionLine(section);
  return header >= 0 && keyLine(header, key) >= 0;
}

namespace {

bool holdsLineBreak(const QString& s) {
  return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

// The text with its line breaks made visible, for messages.
QString shown(QString s) {
  s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  return s;
}

[[noreturn]] void refuseEntry(const QString& section, const QString& key, const QString& why) {
  throw IniMemoError(QStringLiteral("Cannot write the setting \"%1\" of section [%2]: %3. Nothing was written.")
                         .arg(shown(key), shown(section), why));
}

}  // namespace

// Each rule guards the line format. A line break would split the entry into lines that could pass
// for other keys or headers; "=" in a key would move the split into the value; a leading bracket,
// blank or tab would turn the entry into a header or an ignored line; "]" would cut the section
// name short.
void TIniMemo::checkEntry(const QString& section, const QString& key, const QString& value) {
  if (holdsLineBreak(section)) refuseEntry(section, key, QStringLiteral("a section name cannot hold a line break"));
  if (section.contains(QLatin1Char(']'))) refuseEntry(section, key, QStringLiteral("a section name cannot hold \"]\""));
  if (holdsLineBreak(key)) refuseEntry(section, key, QStringLiteral("a key cannot hold a line break"));
  if (key.contains(QLatin1Char('='))) refuseEntry(section, key, QStringLiteral("a key cannot hold \"=\""));
  if (key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(' ')) || key.startsWith(QLatin1Char('\t')))
    refuseEntry(section, key, QStringLiteral("a key cannot begin with \"[\", a blank or a tab"));
  if (holdsLineBreak(value)) refuseEntry(section, key, QStringLiteral("a settings value cannot hold a line break"));
}

void TIniMemo::setValueInLines(QStringList& lines, const QString& section, const QString& key,
                               const QString& value) {
  checkEntry(section, key, value);
  const QString line = key + QLatin1Char('=') + value;
  const int header = findSection(lines, section);
  if (header < 0) {
    // A new section is set off by an empty line, except at the very start of the text.
    if (!lines.isEmpty()) lines.append(QString());
    lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
    lines.append(line);
    return;
  }
  if (const int at = findKey(lines, header, key); at >= 0) {
    // The whole line is replaced, so the key takes the caller's spelling and the entry keeps its
    // place.
    lines[at] = line;
    return;
  }
  const int end = sectionEnd(lines, header);
  if (end >= lines.size()) {
    lines.append(line);
    return;
  }
  // Another section follows: keep the spacer line that precedes its header.
  const int before = end - 1;
  lines.insert(before > header && isIgnored(lines[before]) ? before : end, line);
}

void TIniMemo::eraseSectionInLines(QStringList& lines, const QString& section) {
  const int header = findSection(lines, section);
  if (header < 0) return;
  // The range runs up to the next header, so spacer and ignored lines at the section's end go with
  // it.
  const int end = sectionEnd(lines, header);
  lines.erase(lines.begin() + header, lines.begin() + end);
}

void TIniMemo::deleteKeyInLines(QStringList& lines, const QString& section, const QString& key) {
  const int header = findSection(lines, section);
  if (header < 0) return;
  if (const int at = findKey(lines, header, key); at >= 0) lines.removeAt(at);
}

template <typename Edit>
void TIniMemo::modify(Edit edit) {
  // Outside file mode only the lines in memory change; a memo field receives them when
  // saveToMemoField() is called.
  if (!isFileMode()) {
    ensureLoaded();
    edit(lines_);
    rebuildIndex();
    return;
  }
  // The lock must be held from the read to the rename. If two writers read the same old text, the
  // later rename would undo the other's change.
  FileLock lock(fileName_);
  // The edit works on the file as it is now, not on lines_, which may be old; changes that other
  // programs made since the last load are kept.
  const QByteArray current = readWhole(fileName_, false);
  QStringList lines = splitLines(current);
  edit(lines);
  // One CRLF anywhere in the old content makes the whole file CRLF; a new or empty file gets plain
  // line feeds.
  replaceFile(fileName_, joinLines(lines, current.contains("\r\n")));
  // lines_ still holds the text from before the edit, so the next read has to load the file.
  stale_ = true;
}

void TIniMemo::writeString(const QString& section, const QString& key, const QString& value) {
  checkEntry(section, key, value);
  modify([&](QStringList& l) { setValueInLines(l, section, key, value); });
}

void TIniMemo::writeStrings(const QString& section, const QList<QPair<QString, QString>>& values) {
  // The whole list is checked before the first change. In memory the edit works directly on
  // lines_, so an entry refused half-way would leave the earlier ones applied.
  for (const auto& kv : values) checkEntry(section, kv.first, kv.second);
  modify([&](QStringList& l) {
    for (const auto& kv : values) setValueInLines(l, section, kv.first, kv.second);
  });
}

void TIniMemo::writeInteger(const QString& section, const QString& key, int value) {
  writeString(section, key, QString::number(value));
}

void TIniMemo::writeBool(const QString& section, const QString& key, bool value) {
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniMemo::writeFloat(const QString& section, const QString& key, double value) {
  writeString(section, key, os::daySerialText(value));
}

void TIniMemo::eraseSection(const QString& section) {
  // A section that is not there is no error, but in file mode the file is still rewritten, or
  // created when missing.
  modify([&](QStringList& l) { eraseSectionInLines(l, section); });
}

void TIniMemo::deleteKey(const QString& section, const QString& key) {
  modify([&](QStringList& l) { deleteKeyInLines(l, section, key); });
}

void TIniMemo::replaceLines(const QStringList& lines) {
  for (const QString& line : lines)
    if (holdsLineBreak(line))
      throw IniMemoError(QStringLiteral("Cannot write the line \"%1\": a settings line cannot hold a line break. "
                                        "Nothing was written.")
                             .arg(shown(line)));
  // The old lines are discarded, yet an existing file keeps its kind of line break, because
  // modify() takes that from the old content.
  modify([&](QStringList& l) { l = lines; });
}

}  // namespace kesta
