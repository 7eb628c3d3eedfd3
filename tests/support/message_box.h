// The Qt message box a question shows, for a test that looks at it and presses its buttons.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sonabird::test {

// The box's buttons as the user sees them, left to right.
inline std::vector<QAbstractButton*> ButtonsLeftToRight(const QMessageBox& box) {
  std::vector<QAbstractButton*> buttons;
  for (QAbstractButton* b : box.buttons())
    if (b->isVisible()) buttons.push_back(b);
  std::sort(buttons.begin(), buttons.end(), [](const QAbstractButton* a, const QAbstractButton* b) {
    return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
  });
  return buttons;
}

inline std::vector<std::string> Captions(const std::vector<QAbstractButton*>& buttons) {
  std::vector<std::string> captions;
  for (const QAbstractButton* b : buttons) captions.push_back(b->text().toStdString());
  return captions;
}

// While it lives, Act gets each message box once it is on the screen; Act answers it.
class OnMessageBox {
 public:
  explicit OnMessageBox(std::function<void(QMessageBox&)> Act) : act_(std::move(Act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A later box may take the address of an earlier one: each is marked once seen.
      if (!box || !box->isVisible() || box->property("sonabird-seen").toBool()) return;
      box->setProperty("sonabird-seen", true);
      act_(*box);
    });
    timer_.start(20);
  }

 private:
  std::function<void(QMessageBox&)> act_;
  QTimer timer_;
};

}  // namespace sonabird::test
