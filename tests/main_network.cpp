// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests that need a network of their own: the process enters it before anything starts
// a thread, so each test process (CTest runs one per test) has a private network.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/private_network.h"

int main(int argc, char** argv) {
  tolvex::net::EnterPrivateNetwork();
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
