// Clearing a view gives back the order the screen had, with its scopes.
#include <gtest/gtest.h>

#include "data/tests/data_fixture.h"
#include "util/date.h"

namespace torv::data {
namespace {

using testing::DataFolderTest;

class ViewScopeTest : public DataFolderTest {};

// Walks the current order from top to bottom, so scopes and views both decide what it collects.
std::vector<int> Days(WorkArea& w) {
  std::vector<int> days;
  for (w.GoTop(); !w.Eof(); w.Skip()) days.push_back(std::get<Date>(w.Get("DATA")).day());
  return days;
}

TEST_F(ViewScopeTest, ClearingAViewKeepsTheScopesAndGoesToTheFirstRecord) {
  CreateIndexedTable("SCADENZE");
  DBOPEN(false, "SCADENZE");
  ORDADD("SCADAT");
  WorkArea& w = WorkAreas::Get().Current();
  // Days 5, 1, 9, 3, 7 are appended out of order; the SCADAT order lists them by date.
  for (int d : {5, 1, 9, 3, 7}) {
    DBAPP();
    w.Put("PRATICA", std::string("         1"));
    w.Put("DATA", Date::FromYmd(2026, 1, d));
    DBCOMMIT();
    DBUNLOCK();
  }
  const int order = w.controlling();
  // The scope keys are DTOS dates, so 3 to 7 January keeps 3, 5 and 7 and drops 1 and 9.
  w.SetScope(std::string("20260103"), std::string("20260107"));
  ASSERT_EQ(Days(w), (std::vector<int>{3, 5, 7}));
  // The view hides day 5 on top of the scope.
  DBSETVIEW([&] { return std::get<Date>(w.Get("DATA")).day() != 5; }, "");
  ASSERT_EQ(Days(w), (std::vector<int>{3, 7}));
  // Starting from the bottom shows that clearing the view moves to the first record in scope, day
  // 3.
  w.GoBottom();
  DBCLEARVIEW();
  EXPECT_EQ(w.controlling(), order);
  EXPECT_EQ(w.TopScope(), std::optional<std::string>("20260103"));
  EXPECT_EQ(w.BottomScope(), std::optional<std::string>("20260107"));
  EXPECT_EQ(std::get<Date>(w.Get("DATA")).day(), 3) << "at the first record in scope";
  EXPECT_EQ(Days(w), (std::vector<int>{3, 5, 7}));
}

}  // namespace
}  // namespace torv::data
