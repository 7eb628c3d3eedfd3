// The wizard: the container that shows the pages of one dialog manager in Order, and the base of
// the pages with the protocol their buttons use (first, last, next, previous, cancel).
#pragma once

#include <functional>
#include <vector>

#include "dialogs/cmp_TBaseKestrineForm.h"
#include "dialogs/cmp_TDialogManager.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"

namespace dialogs {

class TBaseInstallForm;

// The wizard's window: one page current at a time; it closes only when finished or aborted.
class TBaseFormContainer : public vcl::TForm {
 public:
  VCL_DECLARE_CLASS()
  // Reads the stored form "BaseFormContainer".
  explicit TBaseFormContainer(vcl::TComponent* AOwner);
  ~TBaseFormContainer() override;

  vcl::TPanel* DisplayPanel = nullptr;
  vcl::TTabControl* Tabs = nullptr;
  // The pages in display order; the container owns them, the list only refers to them.
  std::vector<TBaseInstallForm*> Pages;
  bool Resizing = false;
  // Next was pressed on the last page (or no page was left to show).
  bool Finished = false;

  virtual void NextPage();
  virtual void PreviousPage();
  virtual void PositionForm(TKestrineDialogPosition Position, int LeftOffset, int TopOffset);

  // Builds the pages of CurrentDialogManager; answers how many.
  int CreatePages();
  // Makes the page at Index current, passing skipped pages in the direction given.
  bool ShowPage(int Index, bool Backward);
  bool IsFirstPage();
  bool IsLastPage() const;
  // The current page; nullptr when none is.
  TBaseInstallForm* CurrentPage() const;

  // Every change of size runs FormResize.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  void FormCreate(vcl::TObject* Sender);
  void FormShow(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void FormResize(vcl::TObject* Sender);
  void TabsChange(vcl::TObject* Sender);
  void TabsChanging(vcl::TObject* Sender, bool& AllowChange);

 private:
  // Leaves the current page through Move; an error on the way is shown and the wizard stays on
  // the page. False when it stayed.
  bool LeaveCurrentPage(const std::function<void()>& Move);
  void FinishWizard();
};

// A wizard page. Its constructor reads its stored layout; its owner is the container, or none when
// its dialog component shows it on its own.
class TBaseInstallForm : public TBaseKestrineForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TBaseInstallForm(vcl::TComponent* AOwner);
  ~TBaseInstallForm() override;

  // The dialog component the page was created for; nullptr for a free page.
  TCustomBaseInstallDlg* DC = nullptr;
  // The manager the page belongs to; each page's constructor finds it.
  TDialogManager* DM = nullptr;
  std::int32_t Order = 0;

  virtual bool IsFirstPage();
  virtual bool IsLastPage();
  // Runs before the container leaves the page; what it raises keeps the page.
  virtual void PageLeaving() {}
  virtual void AbortWizard();
  virtual void NextPage();
  virtual void PreviousPage();
  virtual void ActivatePage();
  virtual bool SkipPage() { return false; }
  // Asks the install component's UserAbort; an allowed cancel aborts the wizard.
  virtual void CancelWizard();
  // The window's close box acts as Finish (the closing pages).
  virtual bool CloseActsAsFinish() const { return false; }

  // Picture takes the install component's theme picture.
  void AssignDefaultTheme(vcl::TPicture* Picture);

  void Loaded() override;

 protected:
  // The container that owns the page; nullptr when none does.
  TBaseFormContainer* OwnerContainer() const;
  // Shown on its own, a page whose close box acts as Finish ends with OK.
  void DoClose(vcl::TCloseAction& Action) override;
};

}  // namespace dialogs
