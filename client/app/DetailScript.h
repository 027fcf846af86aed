#pragma once
// Scripted runs of the detail window: when KESTA_DETAIL_SCRIPT names a
// file, its lines are run one after the other once the main window is up,
// each after the events of the one before, so that two programs on one
// server directory can be driven in step (they meet through files). Lines:
//
//   tab LABEL          selects the main window's tab with that label
//   open-current       the main window's "Open Work Request" on its current row
//   open ID            shows that request in the detail window
//   new                the main window's "New Work Request" on its current tab
//   list-end           the main window's list shows its last rows (as End)
//   edit | save | cancel | delete | next | prior | first | last
//   set FIELD=TEXT     the text into the field's control, as typed
//   flag NAMES         flags the request for the users (the flag dialog's OK)
//   tick               one look for changes by others (as the timer's tick)
//   rule-label FIELD=TEXT  Admin, Rules: the field's label set to the text
//                      and saved with the rules editor's Save button
//   note TEXT          Add Note with the text; when the request is not being
//                      edited the note is saved at once (as its Save button)
//   relate ID KIND     relates the request shown to ID as "peer", "parent"
//                      or "child" (what ID becomes), as the Add dialog does
//   dump FILE          writes the detail window and the main window's rows
//   touch FILE         creates the file
//   wait FILE          waits (up to a minute) until the file exists
//   quit               closes the main window
//
// Messages shown meanwhile go to KESTA_MESSAGE_LOG as in every scripted run
// (their answers from KESTA_MESSAGE_ANSWERS).

#include <QString>
#include <QStringList>

namespace kesta::client {

// Starts the script named by KESTA_DETAIL_SCRIPT; nothing without one.
void startDetailScript();

// The dump of the detail window and the main window's rows: lines
// "caption=...", "id=...", "mode=...", "field:NAME=TEXT", "label:NAME=TEXT"
// (the label of the field's control),
// "notes=N" with "note:NUMBER|TEXT" newest first, "notetabs=N" (the tabs
// the Notes page shows), "related:ID|TITLE|KIND",
// "panel:NAME=on|off HINT" (the marker panels), "row:ID|TITLE" and
// "marker:ID=BITS" (the row's discuss 1, overdue 2 and flag 4 markers).
QStringList detailDump();

}  // namespace kesta::client
