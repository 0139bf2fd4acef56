// Printing from the preview: the dialog that chooses the printer, the pages
// and the copies, and the print job that sends them.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace torv::toolkit {

class TPrinter;

struct PrintRequest {
  std::string printer;
  int first = 1;  // pages first..last, 1-based
  int last = 1;
  int copies = 1;
};

// The dialog PRINT over the pages `document` recorded, `current` the page
// shown; nullopt when cancelled.
std::optional<PrintRequest> AskPrint(QWidget* parent, const TPrinter& document, int current);

// One print job: every copy is a whole run of the range, each page scaled
// so that the document's printable area fills the target's.
void PrintPages(const TPrinter& document, const PrintRequest& request);

}  // namespace torv::toolkit
