// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tolvex {

// A box's text read once: the check that comes before a commit reads it, and the commit uses that
// reading rather than reading the same text again.
template <typename Reading, Reading (*Read)(std::string_view)>
class ReadOnce {
 public:
  const Reading& Of(const QString& text) {
    if (!read_ || text != text_) {
      text_ = text;
      reading_ = Read(text.toStdString());
      read_ = true;
    }
    return reading_;
  }

 private:
  bool read_ = false;
  QString text_;
  Reading reading_{};
};

}  // namespace tolvex
