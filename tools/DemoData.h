#pragma once
// The contents of a new installation: starter lookup values and users, and
// demo work requests with notes, links and change-log rows, spread the way a
// real team's would be. Everything is drawn from a generator with a fixed
// seed, so two runs on the same day give the same rows.

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace kesta::engine {
class Database;
}

namespace kesta::tools {

// Set (by a signal handler) to stop: the writing of rows ends with an error
// at the next row, so that the caller can remove what was made.
extern volatile std::sig_atomic_t stopRequested;
// Throws std::runtime_error when a stop was requested.
void checkStop();

struct StarterUser {
  std::string id;
  std::string firstName;
  std::string lastName;
  std::string group;     // permission group: Guest, User, Admin, System
  std::string password;  // shown once; only its hash is stored
};

// The starter users: "ADMIN" and a few users in each permission group. With
// demo passwords the passwords are the documented demo ones; otherwise each
// is a fresh random password.
std::vector<StarterUser> starterUsers(bool demoPasswords);

// A salted argon2id hash of the password in its text form. Throws
// std::runtime_error when hashing fails.
std::string hashPassword(const std::string& password);

// Writes the starter rows of every table of the "Lookups" database: the users
// (with hashed passwords) and the lookup values. `now` is a day serial; the
// targets' delivery dates lie around it.
void writeStarterValues(engine::Database& lookups, const std::vector<StarterUser>& users, double now);

struct DemoSummary {
  std::int64_t requests = 0;
  std::int64_t closed = 0;
  std::int64_t notes = 0;
  std::int64_t links = 0;  // relations (each stored as two rows)
  std::int64_t changes = 0;
};

// Adds n demo work requests to the "Log" database, opened over the three
// years before the day of `now` (a day serial), with their notes, relations
// and change-log rows. The rows depend only on n, the users and that day.
// Rows are written in transactions of many thousand.
DemoSummary writeDemoRequests(engine::Database& log, const std::vector<StarterUser>& users, int n, double now);

// The day serial of the current local time.
double currentDaySerial();

}  // namespace kesta::tools
