#pragma once
// The parts of the detail window that live in files of their own: the
// change history command (and an open history following the request shown),
// the Attachments page, the discuss and flag commands with the marker
// panels, and the date information window on the days-open field.

namespace kesta::client {

class TProbForm;

// Builds the parts into the window and connects their commands.
void connectDetailParts(TProbForm& form);
// After the window shows another request or a change of it.
void refreshDetailParts(TProbForm& form);

}  // namespace kesta::client
