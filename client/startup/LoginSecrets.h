#pragma once
// Stored secrets of the login: the salted slow hash that "_Password" holds,
// the older 32-bit password digest (still recognised so that a password
// stored in that form can be replaced by a hash at its next login), and the
// text scrambler of the table access levels.

#include "platform/base/QtError.h"
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace kesta::client {

// The 32-bit digest of the older stored form; the empty text gives 0.
std::int32_t passwordDigest(const QString& text);

// A salted argon2id hash of the password as text. Throws std::runtime_error
// when the hashing library cannot be used.
QString hashPassword(const QString& password);

// How a stored "_Password" value is kept.
enum class StoredPasswordKind { Empty, Hash, Digest, Unknown };
StoredPasswordKind storedPasswordKind(const QString& stored);

// Whether the typed password matches the stored value: an empty value
// matches only the empty password; a hash is verified; a digest is compared
// with the digest of the typed text. Anything else never matches.
bool passwordMatches(const QString& typed, const QString& stored);

// The scrambler's starting key register when the system settings give none.
inline constexpr std::uint16_t kDefaultScrambleSeed = 0x2B71;

class ScrambleError : public QtError {
 public:
  using QtError::QtError;
};

// Scrambles the UTF-8 bytes of the text; two upper-case hex digits a byte.
QString scramble(const QString& text, std::uint16_t seed = kDefaultScrambleSeed);
// The text of scrambled hex. Throws ScrambleError "Encrypt ASCII string too
// long" for more than 99 bytes; nullopt when the text is not pairs of hex
// digits.
std::optional<QString> unscramble(const QString& hex, std::uint16_t seed = kDefaultScrambleSeed);

}  // namespace kesta::client
