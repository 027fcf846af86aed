#pragma once
// The pages and windows of the detail window that show what a work request
// carries besides its fields: the notes (with the memo windows) and the
// relations (with the project tree). Installed once, when the window has
// opened its tables.

namespace kesta::client {

class TProbForm;
class TNotesPage;
class TRelatedPage;

void installRequestPages(TProbForm& form);

// The pages of the window (null before installRequestPages).
TNotesPage* notesPageOf(const TProbForm& form);
TRelatedPage* relatedPageOf(const TProbForm& form);

}  // namespace kesta::client
