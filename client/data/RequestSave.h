#pragma once
// The record commands of a work request, without a window: new, new
// related, duplicate, edit, save, cancel and delete on the Log dataset, the
// check before every save, the assignment of a new ID and the steps after a
// save. The detail window and the command-line client call the same code;
// every question and message goes through the message service.
//
// A save writes the request and its change row in one transaction of the
// "Log" database; a delete removes the request, its change rows (leaving
// one "Deleted" row), its notes, relations and attachments in one
// transaction. Either all of it is written or nothing, and a failure says
// why.

#include "client/data/ChangeLog.h"
#include "client/data/WorkData.h"
#include "platform/db/TTable.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace kesta::client {

// Who is working and where the lookup tables are.
struct RequestUser {
  std::function<QString()> userName;        // the logged-in user's ID
  std::function<bool()> isAdmin;            // access level Admin or above
  std::function<QString()> defaultProject;  // the user's default project
  // The user's rights: Edit Records (new, duplicate, edit, save) and Edit
  // Rules (delete). Unset counts as not granted.
  std::function<bool()> mayEditRecords;
  std::function<bool()> mayDelete;
  QString lookupsAlias = QStringLiteral("Lookups");
  // Caption of the engine's messages (record locked, a failed save).
  QString errorCaption = QStringLiteral("Zephlon Kesta");
};

// The checks of the field rules and the lookup lists that a save runs. Each
// returns true when the record may be saved; on false the check has already
// told the user why (through the message service) and, in a window, put the
// focus on the field. The first three must be set: a save without them is
// refused with a message, so that no program saves past the rules by
// leaving them out.
struct SaveChecks {
  // Required fields (and conditional required fields) are filled.
  std::function<bool(db::TTable& log)> requiredFields;
  // Every lookup value with a text is accepted (the check may offer to add
  // or reactivate it).
  std::function<bool(db::TTable& log)> lookupValues;
  // No field the rules protect from this user differs from its original
  // value (empty originals for a new request).
  std::function<bool(db::TTable& log, const OriginalValues& original)> protectedFields;
  // Optional. The children (closing true) or parents (closing false) of the
  // request allow the status. Unset: no relation stands in the way.
  std::function<bool(db::TTable& log, bool closing)> relatedStatus;
  // Optional. Whether the rules protect a field from this user; such fields
  // are not copied by Duplicate. Unset: nothing is protected.
  std::function<bool(const QString& field)> isProtected;
  // Optional. The rules' defaults for a new record.
  std::function<void(db::TTable& log)> applyDefaults;
};

// The window notice that asks windows to look for changes; its parameter
// is the saved request's ID (0 after a delete).
inline constexpr int kNoticeRequestChanged = 6;

// How often a save gives the ID another try after a key violation, and how
// often it starts its transaction again when another workstation holds the
// table for writing at the same moment.
inline constexpr int kMaxKeyViolations = 10;
inline constexpr int kMaxWriteAttempts = 20;

// The texts of the two delete questions. The counts are those of the notes,
// relations and attachments of the request.
QString deleteQuestionText(const QString& idText, const QString& title, int notes, int relations, int attachments);
QString deleteSecondQuestionText(const QString& idText, const QString& title);

// The memo stamp: an empty memo clears a set author and date; a memo with
// text and no author gets the user and the time. True when it changed
// anything. Missing fields: no change.
bool StampMemo(db::TTable& log, const QString& memo, const QString& author, const QString& date,
               const QString& userName, double now);

class TRequestEditor {
 public:
  // The editor works on the Log dataset (open) and logs through the data
  // module; both outlive it.
  TRequestEditor(TWorkData& work, db::TTable& log);
  ~TRequestEditor();
  TRequestEditor(const TRequestEditor&) = delete;
  TRequestEditor& operator=(const TRequestEditor&) = delete;

  RequestUser user;
  SaveChecks checks;
  // The window's notes and attachments datasets, when it has them: their
  // changed marks count as a change of the request, the notes are edited and
  // cancelled with it.
  db::TTable* comments = nullptr;
  db::TTable* attachments = nullptr;
  // Set while the window re-posts the record itself: the lookup, closer,
  // related-status and duplicate-assignment checks are skipped.
  bool suppressChecks = false;

  // The request a new record is to be related to (at most 20 characters)
  // and how: 0 peer, 1 child, 2 parent.
  QString PendingRelationID;
  int PendingRelationKind = 0;
  QString PendingRelationTitle;

  // Hooks for the window (all optional).
  // The status text: "Saving..." during the check, empty after it.
  std::function<void(const QString&)> onStatus;
  // Inside the save's transaction, after the change row: creates the
  // relation of a new request to PendingRelationID (relations table open
  // before the transaction is the hook's business).
  std::function<void(qint64 newId, const QString& otherId, int kind)> createRelation;
  // After a successful save or delete (the window refreshes its display).
  std::function<void()> afterChange;
  // The notification check after a save; nothing happens while unset.
  std::function<void(db::TTable& log)> checkNotifications;

  // The commands. Each returns true when it did what it was asked.
  bool NewRecord();
  bool NewRelated(int kind);
  // tag -1: plain copy; 0, 1, 2: a copy related as peer, child, parent.
  bool Duplicate(int tag);
  // Takes the request's record lock; another workstation's lock refuses the
  // edit with the engine's message naming the holder.
  bool Edit();
  // The pre-save check, the post with its change row in one transaction and
  // the steps after it. Nothing to save (browsing): true.
  bool Save();
  // Asks first; the edit or the new record is given up and the lock let go.
  bool Cancel();
  // Before the window closes (or the user logs in again): while editing,
  // asks whether to save. Yes saves (a failed save keeps the window), No
  // gives the edit up, Cancel keeps it. True when the window may close;
  // the record lock is gone then.
  bool CloseQuery();
  // Asks twice, then deletes the request with everything attached to it.
  bool Delete();
  // The closing rules of the relations, run by the check before a save
  // (unless checks.relatedStatus replaces them): a request cannot be closed
  // while a descendant is open, nor reopened under a closed ancestor. False
  // when the save must stop; the user has been told why.
  bool CheckRelatedStatus(bool closing);

  // Sets fields of request `id` (found in the Log dataset) and saves it
  // through the same path as Save: the right to edit, the record lock, the
  // rules' required and protection checks against the original values, the
  // lookup check, and the change row in the request's transaction. No
  // message is shown: what a check or the engine would say becomes the
  // reason of a skip, and a question is answered as refused. `applies`,
  // when set, is asked on the record as read and again once it is locked and
  // re-read; false leaves the request untouched and unlocked (NoMatch). No window notice is sent per
  // request: the caller tells the windows once when its run is over.
  struct ApplyResult {
    enum Kind { Changed, NoMatch, Skipped } kind = Skipped;
    QString reason;
  };
  ApplyResult ApplyValues(qint64 id, const QList<QPair<QString, QString>>& values,
                          const std::function<bool(db::TTable& log)>& applies = {});

  bool IsEditing() const;
  // The Log dataset the editor works on.
  db::TTable& dataset() const { return log_; }
  bool Saving() const { return saving_; }
  // "Work Request", "Work Request 17", "New Work Request", "Child of 17 -
  // Printer".
  QString CaptionText() const;

 private:
  bool preSaveCheck(double now);
  bool postWithChangeRow();
  bool isClosingStatus(const QString& status, bool& closing);
  void status(const QString& text);
  QString userName() const;
  db::TField* field(const QString& name) const;
  void setIfStored(const QString& name, const engine::Value& value);
  void showError(const QString& text);
  bool allowed(const std::function<bool()>& right, const QString& what);

  TWorkData& work_;
  db::TTable& log_;
  bool saving_ = false;
  bool changed_ = false;
  // The status list of the closing check, opened at the first save.
  std::unique_ptr<db::TTable> statusTable_;
  bool quietNotice_ = false;
};

}  // namespace kesta::client
