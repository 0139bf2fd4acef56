// A list screen: a dialog whose browse lists one table, with a close button
// and buttons that act on the list, and the editing cycle of the editors
// the buttons open. Every list screen of the program is a ListScreen::Setup.
//
// The screen opens its table shared (in the selected work area, or in a free
// one for a screen opened from another list), limits it to its scope, starts
// on the first record in order and closes the table however it ends. Every
// action runs with the table's area selected; after it the browse is
// refreshed on the current record and the buttons that need a record follow
// it. An error break (its message shown) ends the screen.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/browse_columns.h"
#include "toolkit/ids.h"

class QWidget;

namespace torv::data {
class WorkArea;
}

namespace torv::toolkit {

class TDialog;
class TWBrowse;

class ListScreen {
 public:
  using Action = std::function<void(ListScreen&)>;

  struct Button {
    int id;
    Action action{};
    // Enabled only while the browse stands on a record.
    bool needsRecord = true;
  };

  struct Setup {
    const char* dialog = nullptr;    // template name
    std::string table{};               // opened shared
    std::vector<std::string> tags{};   // index files; the first controls the order
    bool newArea = false;            // a free work area instead of the selected one
    std::optional<std::string> scope{};  // key prefix the list is limited to
    QString title{};                 // empty: the template's
    int browseId = kIdBrowse;        // the template's list control
    // The browse's columns: titles, widths (none: one filling column),
    // justification, and the cells of the selected area's record.
    QStringList headers{};
    std::vector<int> sizes{};
    std::vector<Justify> justify{};
    std::function<BrowseLine()> line{};
    // Sets up anything else (search, colours, other controls).
    Action prepare{};
    std::vector<Button> buttons{};   // kIdClose closes without a question
    int doubleClick = 0;             // the button a double click or Enter presses; 0: none
  };

  // Shows the screen until it is closed. Nothing when the table cannot be
  // opened (its message has been shown) or the template is missing.
  static void Run(const Setup& setup, QWidget* parent = nullptr);

  // The usual delete button: DELREC's question, then the current record.
  static Button Delete();
  // The buttons of a screen that edits its records with `edit(add, parent)`:
  // add, change and the usual delete. Pair with doubleClick = kIdChange.
  static std::vector<Button> Editing(std::function<void(bool add, QWidget* parent)> edit);

  TDialog& dialog() { return *dialog_; }
  TWBrowse& browse() { return *browse_; }
  data::WorkArea& area();
  // Runs `work` on the screen's table, then refreshes the list; an error
  // break ends the screen. What the buttons run.
  void Act(const Action& work);

 private:
  ListScreen() = default;
  void FollowRecord(const std::vector<int>& ids);

  int area_ = 0;
  TDialog* dialog_ = nullptr;
  TWBrowse* browse_ = nullptr;
};

// Cells of the selected area's record: field `name` as text, a numeric
// field as an amount (blank for zero), a logical field as " x " or nothing.
QString FieldCell(std::string_view name);
QString AmountCell(std::string_view name);
QString MarkCell(std::string_view name);

// Shows the editor that `build` makes (a fresh one each round), titled
// "Aggiungi" or "Modifica", with kIdConfirm confirming and kIdCancel
// cancelling, until it is cancelled (false) or confirmed while the data
// folder's disk has room (true). A full or missing disk has said so and
// brings the editor back with the values typed, which live in the caller's
// working variables.
bool EditCycle(bool add, const std::function<std::unique_ptr<TDialog>()>& build);

}  // namespace torv::toolkit
