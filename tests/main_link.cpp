// SPDX-License-Identifier: GPL-3.0-or-later
// The link tests' program: it moves into a network namespace of its own before anything else, so
// nothing it sends can reach the machine's own interfaces, then runs the tests with a QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "tests/veth_link.h"

int main(int argc, char** argv) {
  // First: a user namespace takes only a process with one thread.
  const std::string& refusal = tolvex::veth::EnterPrivateNetwork();
  ::testing::InitGoogleTest(&argc, argv);
  if (!refusal.empty())
    std::fprintf(stderr, "the link tests skip: %s\n", refusal.c_str());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
