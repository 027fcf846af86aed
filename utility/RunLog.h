#pragma once
// The run log "Database.log": a text file opened for appending before a run
// and closed after its result line. A stamped entry begins with the current
// date and time in the locale's short format, left-aligned and padded to 25
// characters; each entry is one line, written with one append.

#include <QString>

namespace kesta::utility {

class RunLog {
 public:
  RunLog() = default;
  ~RunLog() { close(); }
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens (creating when missing) the file for appending; false when it
  // cannot be opened.
  bool open(const QString& file);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const QString& fileName() const { return file_; }

  // Writes one entry; false when the write failed.
  bool write(const QString& text, bool stamp);
  // A line of 80 "-" without a stamp.
  bool separator() { return write(QString(80, QLatin1Char('-')), false); }

  // The 25-character stamp of the current time (os::now()).
  static QString stamp();
  // Appends one entry to a file without keeping it open.
  static bool append(const QString& file, const QString& text, bool stamp);

 private:
  QString file_;
  int fd_ = -1;
};

}  // namespace kesta::utility
