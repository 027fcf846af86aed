/*
 * Checks typed passwords against stored values and turns short texts into reversible hex. A stored
 * value is first sorted into a kind by its shape, and that kind picks the comparison: emptiness,
 * an arithmetic digest, or libsodium's verification. The hashing and verifying paths initialise
 * libsodium themselves, so callers need no set-up call. The two scrambling functions step the same
 * 16-bit key register and undo each other when started from the same seed.
 */
#include "client/startup/LoginSecrets.h"

#include <sodium.h>

#include <QByteArray>
#include <limits>

namespace kesta::client {
namespace {

constexpr std::uint32_t kAddWhole = 0x1F3;
constexpr std::uint32_t kAddHalf = 0x65;
constexpr std::uint32_t kAddThird = 0x2D9;
constexpr std::uint16_t kMultiplier = 40503;
constexpr std::uint16_t kAddend = 10007;

// Unsigned on purpose: products wrap modulo 2^32, which is defined behaviour and part of the
// digest's result.
std::uint32_t power(std::uint32_t base, int exponent) {
  std::uint32_t r = 1;
  for (int i = 0; i < exponent; ++i) r *= base;
  return r;
}

void requireSodium() {
  // sodium_init returns 1 when the library is already initialised, so calling this before each
  // operation is harmless; just a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("The password library cannot be initialised");
}

// Lower-case letters give -1 like any other character, since scramble writes upper case.
int hexDigit(QChar c) {
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
  if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t passwordDigest(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  if (bytes.isEmpty()) return 0;
  std::uint32_t whole = 0, half = 0, third = 0;
  const int n = int(bytes.size());
  for (int i = 0; i < n; ++i) {
    const std::uint32_t b = static_cast<unsigned char>(bytes[i]);
    whole += b;
    // The first half and first third are summed apart, so the order of characters matters: with 5
    // bytes, half takes bytes 0 and 1, third takes byte 0.
    if (i < n / 2) half += b;
    if (i < n / 3) third += b;
  }
  // For "A" (65), half and third stay 0: 564^3 + 101^2 - 729 = 179415616. Larger sums wrap, and
  // the cast below may then give a negative number.
  const std::uint32_t d = power(whole + kAddWhole, 3) + power(half + kAddHalf, 2) - (third + kAddThird);
  return static_cast<std::int32_t>(d);
}

QString hashPassword(const QString& password) {
  requireSodium();
  const QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("The password could not be hashed (out of memory)");
  // The result is NUL-terminated ASCII that carries its own salt and cost settings, so nothing
  // else has to be stored for verification.
  return QString::fromLatin1(out);
}

StoredPasswordKind storedPasswordKind(const QString& stored) {
  const QString s = stored.trimmed();
  if (s.isEmpty()) return StoredPasswordKind::Empty;
  if (s.startsWith(QLatin1String("$argon2"))) return StoredPasswordKind::Hash;
  bool ok = false;
  const qlonglong v = s.toLongLong(&ok);
  // Parsed as 64 bits so that a number outside the digest's range is seen and refused: 2147483648
  // is Unknown, not a wrapped digest.
  if (ok && v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
    return StoredPasswordKind::Digest;
  return StoredPasswordKind::Unknown;
}

bool passwordMatches(const QString& typed, const QString& stored) {
  switch (storedPasswordKind(stored)) {
    case StoredPasswordKind::Empty:
      return typed.isEmpty();
    case StoredPasswordKind::Digest:
      return passwordDigest(typed) == std::int32_t(stored.trimmed().toLongLong());
    case StoredPasswordKind::Hash: {
      requireSodium();
      const QByteArray hash = stored.trimmed().toLatin1();
      const QByteArray utf8 = typed.toUtf8();
      return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                      static_cast<unsigned long long>(utf8.size())) == 0;
    }
    case StoredPasswordKind::Unknown:
      break;
  }
  return false;
}

QString scramble(const QString& text, std::uint16_t seed) {
  const QByteArray in = text.toUtf8();
  QString out;
  out.reserve(in.size() * 2);
  std::uint16_t key = seed;
  for (char ch : in) {
    // With key 0x2B71 the high byte is 0x2B, so "A" (0x41) becomes 0x6A and is written as "6A".
    const auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(ch) ^ (key >> 8));
    key = static_cast<std::uint16_t>((c + key) * kMultiplier + kAddend);
    out += QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

std::optional<QString> unscramble(const QString& hex, std::uint16_t seed) {
  // Checked before the parity: 200 digits throw, while 199 count as 99 pairs, pass here and return
  // nullopt below.
  if (hex.size() / 2 > 99) throw ScrambleError(QStringLiteral("Encrypt ASCII string too long"));
  if (hex.size() % 2 != 0) return std::nullopt;
  QByteArray out;
  std::uint16_t key = seed;
  for (int i = 0; i < hex.size(); i += 2) {
    const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const auto c = static_cast<std::uint8_t>(hi * 16 + lo);
    // The register is fed with the scrambled byte c, not the decoded one, exactly as in scramble;
    // otherwise the keys would part after the first byte.
    out += char(c ^ (key >> 8));
    key = static_cast<std::uint16_t>((c + key) * kMultiplier + kAddend);
  }
  return QString::fromUtf8(out);
}

}  // namespace kesta::client
