#pragma once
// Version records of program files. Every program file of the project
// carries the text KESTA-VERSION{file=A.B.C.D;product=A.B.C.D} once, written
// at build time; the reader finds it by scanning the file's bytes and never
// runs the file.

#include "platform/base/QtError.h"
#include <QByteArray>
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace kesta::os {

struct FileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;

  // "major.minor.release", then ".build" when the build is not 0.
  QString toString() const;
  // One 32-bit number: major in the top byte, then minor, release, build.
  uint32_t packed() const;
  static FileVersion fromPacked(uint32_t packed);
  // The (major, minor) word first, then the (release, build) word.
  uint32_t highWord() const { return (uint32_t(major) << 16) | minor; }
  uint32_t lowWord() const { return (uint32_t(release) << 16) | build; }
  friend std::strong_ordering operator<=>(const FileVersion& a, const FileVersion& b) {
    if (auto c = a.highWord() <=> b.highWord(); c != 0) return c;
    return a.lowWord() <=> b.lowWord();
  }
  friend bool operator==(const FileVersion& a, const FileVersion& b) = default;
};

struct VersionRecord {
  FileVersion file;
  FileVersion product;
};

class VersionError : public QtError {
 public:
  explicit VersionError(const char* m) : QtError(QString::fromUtf8(m)) {}
};

inline constexpr const char* kNoVersionData = "No Data Available";
inline constexpr const char* kVersionReadError = "Error retrieving version info";

// The first well-formed record in the bytes, if any.
std::optional<VersionRecord> parseVersionRecord(const QByteArray& bytes);

// Reads the record of a file. Throws VersionError with "No Data Available"
// when the file holds none and "Error retrieving version info" when it
// cannot be read.
VersionRecord readVersionRecord(const QString& path);

// The record of the running program.
VersionRecord currentProgramVersion();

}  // namespace kesta::os
