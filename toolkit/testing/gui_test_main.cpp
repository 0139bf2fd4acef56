// Entry of every GUI test binary: one QApplication for the whole run, on the
// platform the environment names (offscreen in the test run).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
