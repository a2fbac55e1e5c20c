// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

#include "app/window_layout.h"

namespace tolvex::layout {

// What a screen reader says of a control: a name that makes sense out of context (the captions
// around it, with its section where a caption repeats) and, where it helps, a description. Spin
// arrows take their names from the box they step, and the lamp's name is the run's state, so
// neither is listed.
struct AccessibleText {
  Slot slot;
  const char* name;                   // UTF-8
  const char* description = nullptr;  // UTF-8; nullptr: none
};

[[nodiscard]] std::span<const AccessibleText> AccessibleTexts();

// Gives every control of AccessibleTexts() its name and description.
void SetAccessibleTexts(const Widgets& widgets);

}  // namespace tolvex::layout
