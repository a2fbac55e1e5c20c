// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/box_commits.h"

#include <QLineEdit>
#include <QTextDocument>
#include <QTimer>
#include <vector>

#include "traffic/error.h"

namespace tolvex {
namespace {

// A user's text in a tooltip, quoted and cut short as in every message: a pasted megabyte must
// stay readable.
QString Quoted(const QString& text) {
  return QString::fromStdString(QuoteText(text.toStdString()));
}

// A typed "<b>" must show as typed.
QString PlainTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

}  // namespace

BoxCommits::BoxCommits(QObject* parent) : QObject(parent) {}

void BoxCommits::Add(QLineEdit* box, Check check, Converts converts) {
  Watched& watched = boxes_[box];
  watched.box = box;
  watched.committed = box->text();
  watched.description = box->accessibleDescription();
  watched.check = std::move(check);
  watched.converts = std::move(converts);
  watched.idle = new QTimer(this);
  watched.idle->setSingleShot(true);
  watched.idle->setInterval(idle_);
  connect(watched.idle, &QTimer::timeout, box, [this, box] { IdlePassed(box); });
  connect(box, &QLineEdit::textChanged, this, [this, box] { Edited(box); });
  connect(box, &QLineEdit::editingFinished, this, [this, box] { Finished(box); });
  connect(box, &QObject::destroyed, this, [this, box] { boxes_.erase(box); });
}

void BoxCommits::SetIdle(std::chrono::milliseconds idle) {
  idle_ = idle;
  for (auto& [key, watched] : boxes_)
    watched.idle->setInterval(idle_);
}

void BoxCommits::Edited(QLineEdit* box) {
  Watched& watched = boxes_.at(box);
  const bool pending = box->text() != watched.committed;
  if (pending)
    watched.idle->start();
  else
    watched.idle->stop();
  if (watched.refused) {
    watched.refused = false;
    box->setPalette(QPalette());
  }
  ShowPending(box, watched, pending);
}

void BoxCommits::Finished(QLineEdit* box) {
  if (Held()) {
    // Typing resumes after the message; a pending edit commits a second after it is closed.
    if (const auto found = boxes_.find(box); found != boxes_.end() && found->second.pending)
      found->second.idle->start();
    return;
  }
  Commit(box);
}

void BoxCommits::IdlePassed(QLineEdit* box) {
  const auto found = boxes_.find(box);
  if (found == boxes_.end() || !found->second.pending)
    return;
  if (!Held() && !IdleMayCommit(found->second, box->text()))
    return;  // pending until Enter, leaving the box or a click: the tooltip says so
  Finished(box);
}

bool BoxCommits::IdleMayCommit(const Watched& watched, const QString& text) {
  if (watched.converts && !watched.converts(text))
    return false;
  return !watched.check || watched.check(text, watched.committed).isEmpty();
}

void BoxCommits::Commit(QLineEdit* box) {
  const auto found = boxes_.find(box);
  if (found == boxes_.end())
    return;
  Watched& watched = found->second;
  watched.idle->stop();
  const QString text = box->text();
  if (text == watched.committed) {
    ShowPending(box, watched, false);
    Q_EMIT Confirmed(box);
    return;
  }
  if (watched.check) {
    if (const QString why = watched.check(text, watched.committed); !why.isEmpty()) {
      ShowRefused(box, watched, why);
      return;
    }
  }
  watched.committed = text;
  ShowPending(box, watched, false);
  Q_EMIT Changed(box, text);
}

void BoxCommits::CommitAll() {
  // Changed may lead to more edits (the seed boxes mirror each other): commit from a snapshot.
  std::vector<QLineEdit*> pending;
  for (const auto& [key, watched] : boxes_) {
    if (watched.pending)
      pending.push_back(watched.box);
  }
  for (QLineEdit* box : pending)
    Commit(box);
}

QString BoxCommits::Committed(const QLineEdit* box) const {
  return boxes_.at(box).committed;
}

bool BoxCommits::IsPending(const QLineEdit* box) const {
  return boxes_.at(box).pending;
}

void BoxCommits::ShowPending(QLineEdit* box, Watched& watched, bool pending) {
  if (watched.refused)
    return;  // the refusal says more, and stays until the next edit
  const bool changed = pending != watched.pending;
  watched.pending = pending;
  if (changed) {
    QFont font = box->font();
    font.setItalic(pending);
    box->setFont(font);
  }
  QString tip;
  if (pending) {
    // A text that will be refused must not promise to apply.
    if (watched.check)
      tip = watched.check(box->text(), watched.committed);
    if (tip.isEmpty()) {
      tip = QStringLiteral(
                "Not applied yet: %1 is still in use. Press Enter or leave the box to "
                "apply it")
                .arg(Quoted(watched.committed));
      tip += IdleMayCommit(watched, box->text())
                 ? QStringLiteral("; it also applies after a second without typing.")
                 : QStringLiteral(".");
    }
  }
  ShowTip(box, watched, tip);
}

void BoxCommits::ShowRefused(QLineEdit* box, Watched& watched, const QString& why) {
  ShowPending(box, watched, false);
  watched.refused = true;
  QPalette palette = box->palette();
  palette.setColor(QPalette::Text, Qt::red);
  box->setPalette(palette);
  ShowTip(box, watched, why);
}

void BoxCommits::ShowTip(QLineEdit* box, const Watched& watched, const QString& tip) {
  box->setToolTip(PlainTip(tip));
  QString description = watched.description;
  if (!tip.isEmpty())
    description = description.isEmpty() ? tip : description + QStringLiteral(". ") + tip;
  // Typing shows the same tip again and again; a new description is an event for screen readers.
  if (box->accessibleDescription() != description)
    box->setAccessibleDescription(description);
}

}  // namespace tolvex
