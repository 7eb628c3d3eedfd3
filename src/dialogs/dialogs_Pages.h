// The wizard pages before the installation: their dialog components' classes for stored forms,
// and the licence page registered as a free page. Started after the dialogs.
#pragma once

namespace dialogs {

void StartWizardPages();
// Harmless when not started.
void StopWizardPages();

// Holds the pages started for its lifetime: the program's main and each test.
class TWizardPagesSession {
 public:
  TWizardPagesSession() { StartWizardPages(); }
  ~TWizardPagesSession() { StopWizardPages(); }
  TWizardPagesSession(const TWizardPagesSession&) = delete;
  TWizardPagesSession& operator=(const TWizardPagesSession&) = delete;
};

}  // namespace dialogs
