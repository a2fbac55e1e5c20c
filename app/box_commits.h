// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <map>

class QLineEdit;
class QTimer;

namespace tolvex {

// Edits apply when committed, as a spin box without keyboard tracking does: on Enter, when the
// focus leaves the box, after a second without typing in it, or when the window commits every box
// before a click. Until then the box shows its text in italics, and its tooltip says what is still
// in use. A second without typing commits only a text the setting can use: a box cleared while
// retyping stays pending until the person says the edit is done. A text the box's check refuses
// is not committed: the box turns red, and its tooltip says why. A screen reader hears neither
// italics nor red: the box's accessible description says what the tooltip does, after the
// description the box had when it was added.
class BoxCommits final : public QObject {
  Q_OBJECT

 public:
  // Why text cannot be committed (given what is committed now), or an empty string when it can.
  using Check = std::function<QString(const QString& text, const QString& committed)>;
  // Whether the setting can use text as it stands (it converts); a second without typing commits
  // nothing else.
  using Converts = std::function<bool(const QString& text)>;
  static constexpr std::chrono::milliseconds kIdle{1000};

  explicit BoxCommits(QObject* parent = nullptr);
  Q_DISABLE_COPY_MOVE(BoxCommits)

  // How long a box waits without typing before it commits; kIdle unless a test says otherwise.
  void SetIdle(std::chrono::milliseconds idle);
  // While held returns true (a message box of the program is open), neither the focus leaving a
  // box nor a second idle commits: the box taking the focus is not the person finishing an edit.
  void SetHold(std::function<bool()> held) { held_ = std::move(held); }

  // Watches box, whose text now counts as committed. Without converts every text converts.
  void Add(QLineEdit* box, Check check = {}, Converts converts = {});
  void Commit(QLineEdit* box);
  void CommitAll();
  // What a second without typing does: commits the pending text of box if it converts and the
  // check allows it. The idle timer calls it; tests call it instead of waiting.
  void IdlePassed(QLineEdit* box);

  [[nodiscard]] QString Committed(const QLineEdit* box) const;
  [[nodiscard]] bool IsPending(const QLineEdit* box) const;

 Q_SIGNALS:
  // The committed text of box has changed; committing the text in force again is no change.
  void Changed(QLineEdit* box, const QString& text);
  // The text in force was committed again (Enter, leaving the box, a second idle).
  void Confirmed(QLineEdit* box);

 private:
  struct Watched {
    QLineEdit* box = nullptr;
    QString committed;
    QString description;  // the box's own accessible description
    Check check;
    Converts converts;
    QTimer* idle = nullptr;
    bool pending = false;
    bool refused = false;
  };

  void Edited(QLineEdit* box);
  void Finished(QLineEdit* box);
  [[nodiscard]] bool Held() const { return held_ && held_(); }
  // Whether a second without typing may commit text.
  [[nodiscard]] static bool IdleMayCommit(const Watched& watched, const QString& text);
  void ShowPending(QLineEdit* box, Watched& watched, bool pending);
  void ShowRefused(QLineEdit* box, Watched& watched, const QString& why);
  static void ShowTip(QLineEdit* box, const Watched& watched, const QString& tip);

  std::map<const QLineEdit*, Watched> boxes_;
  std::chrono::milliseconds idle_ = kIdle;
  std::function<bool()> held_;
};

}  // namespace tolvex
