/*
 * Finds a version record in raw bytes and converts versions to text and to a packed number.
 * readVersionRecord maps the file, or reads it whole when mapping fails, and passes the bytes to
 * scan, which tries parseAt after each marker. The small readers below it share one pointer,
 * advance it past what they accept and stop at the end of the data, so the bytes need no
 * terminating zero.
 */
#include "platform/os/Version.h"

#include "platform/os/System.h"

#include <QFile>

namespace kesta::os {
namespace {

// The marker is assembled at run time so that this library's own bytes hold
// no copy of it next to the program's real record.
QByteArray marker() {
  static const char a[] = "KESTA-";
  static const char b[] = "VERSION{";
  return QByteArray(a) + QByteArray(b);
}

// Reads a decimal number of at most five digits, at most 65535.
bool readNumber(const char*& p, const char* end, uint16_t& out) {
  const char* start = p;
  uint32_t v = 0;
  // Five digits keep v at 99999 or less, so it cannot overflow. "70000" is then refused by its
  // value, and "123456" because a digit is still left after the fifth.
  while (p < end && *p >= '0' && *p <= '9' && p - start < 5) {
    v = v * 10 + uint32_t(*p - '0');
    ++p;
  }
  if (p == start || v > 65535 || (p < end && *p >= '0' && *p <= '9')) return false;
  out = uint16_t(v);
  return true;
}

bool readLiteral(const char*& p, const char* end, const char* lit) {
  for (; *lit; ++lit, ++p)
    if (p >= end || *p != *lit) return false;
  return true;
}

bool readVersion(const char*& p, const char* end, FileVersion& v) {
  return readNumber(p, end, v.major) && readLiteral(p, end, ".") && readNumber(p, end, v.minor) &&
         readLiteral(p, end, ".") && readNumber(p, end, v.release) && readLiteral(p, end, ".") &&
         readNumber(p, end, v.build);
}

std::optional<VersionRecord> parseAt(const char* p, const char* end) {
  VersionRecord r;
  if (readLiteral(p, end, "file=") && readVersion(p, end, r.file) && readLiteral(p, end, ";product=") &&
      readVersion(p, end, r.product) && readLiteral(p, end, "}"))
    return r;
  return std::nullopt;
}

std::optional<VersionRecord> scan(const char* data, qsizetype size) {
  const QByteArray m = marker();
  const QByteArrayView view(data, size);
  // A marker without a well-formed record after it does not end the search; it goes on one byte
  // further.
  for (qsizetype pos = view.indexOf(m); pos >= 0; pos = view.indexOf(m, pos + 1)) {
    if (auto r = parseAt(data + pos + m.size(), data + size)) return r;
  }
  return std::nullopt;
}

}  // namespace

QString FileVersion::toString() const {
  QString s = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release);
  if (build != 0) s += QStringLiteral(".%1").arg(build);
  return s;
}

uint32_t FileVersion::packed() const {
  return (uint32_t(major & 0xFF) << 24) | (uint32_t(minor & 0xFF) << 16) |
         (uint32_t(release & 0xFF) << 8) | uint32_t(build & 0xFF);
}

FileVersion FileVersion::fromPacked(uint32_t p) {
  return FileVersion{uint16_t(p >> 24), uint16_t((p >> 16) & 0xFF), uint16_t((p >> 8) & 0xFF),
                     uint16_t(p & 0xFF)};
}

std::optional<VersionRecord> parseVersionRecord(const QByteArray& bytes) {
  return scan(bytes.constData(), bytes.size());
}

VersionRecord readVersionRecord(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw VersionError(kVersionReadError);
  std::optional<VersionRecord> r;
  const qint64 size = f.size();
  if (size > 0) {
    if (uchar* mapped = f.map(0, size)) {
      r = scan(reinterpret_cast<const char*>(mapped), size);
      // The record holds plain numbers, not pointers into the mapping, so it outlives the unmap.
      f.unmap(mapped);
    } else {
      const QByteArray all = f.readAll();
      if (f.error() != QFileDevice::NoError) throw VersionError(kVersionReadError);
      r = scan(all.constData(), all.size());
    }
  } else if (f.error() != QFileDevice::NoError) {
    throw VersionError(kVersionReadError);
  }
  if (!r) throw VersionError(kNoVersionData);
  return *r;
}

VersionRecord currentProgramVersion() {
  return readVersionRecord(programFilePath());
}

}  // namespace kesta::os
