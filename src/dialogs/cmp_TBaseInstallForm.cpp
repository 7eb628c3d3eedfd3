/*
 * Runs a wizard in one window: the container builds the current manager's pages from the list of
 * install forms, sorts them by Order and brings one at a time to the front. CreatePages has to run
 * before the window is shown, since FormShow picks the first page from Pages and finishes the
 * wizard if it finds none. A page's NextPage and PreviousPage pass to the container, which calls
 * PageLeaving before it moves. The tab index doubles as the index into Pages, so the current page
 * is stored nowhere else.
 */
#include "dialogs/cmp_TBaseInstallForm.h"

#include <utility>

#include "dialogs/BaseFormContainer.dfm.h"
#include "engine/cmp_TInstall.h"
#include "platform/vcl/forms_reader.h"

namespace dialogs {

// ---- TBaseFormContainer ----

const vcl::TClassInfo& TBaseFormContainer::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBaseFormContainer>("TBaseFormContainer", &vcl::TForm::StaticClass()).Build();
  return info;
}

TBaseFormContainer::TBaseFormContainer(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  // The stored form names its handlers, so they have to be published before it is read.
  PublishMethod<vcl::TNotifyEvent>("FormCreate", [this](vcl::TObject* s) { FormCreate(s); });
  PublishMethod<vcl::TNotifyEvent>("FormShow", [this](vcl::TObject* s) { FormShow(s); });
  PublishMethod<vcl::TCloseEvent>("FormClose", [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); });
  PublishMethod<vcl::TNotifyEvent>("TabsChange", [this](vcl::TObject* s) { TabsChange(s); });
  PublishMethod<vcl::TTabChangingEvent>("TabsChanging",
                                        [this](vcl::TObject* s, bool& allow) { TabsChanging(s, allow); });
  vcl::ReadRootComponent(*this, forms::BaseFormContainer);
  DisplayPanel = dynamic_cast<vcl::TPanel*>(FindComponent("DisplayPanel"));
  Tabs = dynamic_cast<vcl::TTabControl*>(FindComponent("Tabs"));
}

TBaseFormContainer::~TBaseFormContainer() {
  // The list only refers to the pages, so it is emptied before they are deleted; from here on
  // CurrentPage answers nullptr.
  Pages.clear();
  BeginDestroy();  // the pages go while the container's members still live
}

void TBaseFormContainer::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  vcl::TForm::SetBounds(ALeft, ATop, AWidth, AHeight);
  FormResize(this);
}

void TBaseFormContainer::FormCreate(vcl::TObject*) {
  Font().Charset = vcl::ANSI_CHARSET;
  Font().Changed();
  // Holds back FormResize while the start size is set; CreatePages gives the pages their bounds.
  Resizing = true;
  SetBounds(Left(), Top(), 478, 395);
  Resizing = false;
  Finished = false;
}

void TBaseFormContainer::FormShow(vcl::TObject*) {
  // Going backward from 0 tests the first page alone; if that one is skipped, the forward search
  // takes the next page that is not.
  if (ShowPage(0, true) || ShowPage(0, false)) return;
  // Every page is skipped: nothing is left to ask, so the wizard is done.
  FinishWizard();
}

void TBaseFormContainer::FormClose(vcl::TObject*, vcl::TCloseAction& Action) {
  if (Finished || ModalResult() == vcl::mrAbort) return;
  // The close box (a cancel without a button) of a closing page is its Finish.
  if (TBaseInstallForm* page = CurrentPage(); page && page->CloseActsAsFinish() && ModalResult() == vcl::mrCancel) {
    // NextPage may finish the wizard, and the window then closes. If PageLeaving raises or another
    // page follows, Finished stays false and the close goes on to the tests below.
    page->NextPage();
    if (Finished) return;
  }
  // A program that ends takes the wizard with it; the manager counts that as a cancel.
  if (vcl::Application().Terminated()) return;
  Action = vcl::TCloseAction::caNone;
}

void TBaseFormContainer::FormResize(vcl::TObject*) {
  // DisplayPanel is nullptr until the constructor has found it, and SetBounds may run before that.
  if (Resizing || !DisplayPanel) return;
  for (TBaseInstallForm* page : Pages)
    page->SetBounds(DisplayPanel->Left(), DisplayPanel->Top(), DisplayPanel->Width(), DisplayPanel->Height());
}

void TBaseFormContainer::TabsChange(vcl::TObject*) {
  // A click on the tab of a skipped page lands on the nearest earlier page that can be shown, or
  // else on a later one.
  if (!ShowPage(Tabs->TabIndex(), true)) ShowPage(Tabs->TabIndex(), false);
}

void TBaseFormContainer::TabsChanging(vcl::TObject*, bool& AllowChange) {
  TBaseInstallForm* page = CurrentPage();
  if (!page) return;
  // A click on a tab has to pass PageLeaving just as the buttons do. EAbort keeps the page
  // silently; other errors are shown as well.
  try {
    page->PageLeaving();
  } catch (const vcl::EAbort&) {
    AllowChange = false;
  } catch (...) {
    AllowChange = false;
    vcl::Application().ShowException(std::current_exception());
  }
}

// Takes entries of two kinds: those with a dialog component, which can be turned down before a
// form is built, and free pages without one. The exchanges of the final sort can reverse equals:
// with Orders 2, 2, 1 the first page trades places with the third, so the two pages of Order 2 end
// up the other way round.
int TBaseFormContainer::CreatePages() {
  if (!CurrentDialogManager)
    throw vcl::Exception(foundation::TranslateEnglishText("The current dialog manager is not defined"));
  Pages.clear();
  for (int i = 0; i < GetInstallFormCount(); ++i) {
    // A copy, so the entry holds good even if building a page changes the list.
    const TBIFEntry entry = *GetInstallFormEntry(i);
    if (entry.Dialog && entry.Dialog->DialogManager() != CurrentDialogManager) continue;
    if (entry.Dialog && !entry.Dialog->CanShow()) continue;
    vcl::TCustomForm* form = CreateFormOfClass(entry.FormClass, this);
    auto* page = dynamic_cast<TBaseInstallForm*>(form);
    if (!page) {
      delete form;
      throw vcl::Exception(vcl::Format("The page class %s is not a wizard page", entry.FormClass->name));
    }
    // A free page knows its manager only once its constructor has run, so it is built first and
    // deleted if it belongs to another.
    if (!entry.Dialog && page->DM != CurrentDialogManager) {
      delete page;  // leaves the container's components on the way
      continue;
    }
    page->DC = entry.Dialog;
    if (entry.Dialog) {
      page->Container = entry.Dialog->Container();
      page->Order = entry.Dialog->Order;
      // Linked before AssignDialogProperties, which gets no page as an argument. The page's
      // destructor clears the link again.
      entry.Dialog->Form = page;
      entry.Dialog->AssignDialogProperties();
    }
    Tabs->Tabs().Add(page->Caption());
    page->SetBounds(DisplayPanel->Left(), DisplayPanel->Top(), DisplayPanel->Width(), DisplayPanel->Height());
    page->Translate();
    page->Show();
    Pages.push_back(page);
  }
  // Not stable on purpose: pages of equal Order may change places as the exchanges fall.
  for (std::size_t i = 0; i < Pages.size(); ++i)
    for (std::size_t j = i + 1; j < Pages.size(); ++j)
      if (Pages[i]->Order > Pages[j]->Order) std::swap(Pages[i], Pages[j]);
  return static_cast<int>(Pages.size());
}

// False means that nothing was changed, which lets callers try the other direction. If only page 2
// is skipped, ShowPage(2, false) shows page 3 and ShowPage(2, true) shows page 1.
bool TBaseFormContainer::ShowPage(int Index, bool Backward) {
  // Iterative form of the search: skipped pages are passed in the direction given.
  while (Index >= 0 && Index < static_cast<int>(Pages.size()) && Pages[static_cast<std::size_t>(Index)]->SkipPage())
    Index += Backward ? -1 : 1;
  if (Index < 0 || Index >= static_cast<int>(Pages.size())) return false;
  TBaseInstallForm* page = Pages[static_cast<std::size_t>(Index)];
  // The tab moves before ActivatePage, so CurrentPage already answers the new page while that page
  // updates itself.
  Tabs->SetTabIndex(Index);
  SetCaption(page->Caption());
  page->ActivatePage();
  return true;
}

TBaseInstallForm* TBaseFormContainer::CurrentPage() const {
  const int index = Tabs ? Tabs->TabIndex() : -1;
  if (index < 0 || index >= static_cast<int>(Pages.size())) return nullptr;
  return Pages[static_cast<std::size_t>(index)];
}

// Skipped pages do not count: with page 0 skipped, page 1 is the first.
bool TBaseFormContainer::IsFirstPage() {
  const int current = Tabs->TabIndex();
  for (int i = 0; i < current && i < static_cast<int>(Pages.size()); ++i)
    if (!Pages[static_cast<std::size_t>(i)]->SkipPage()) return false;
  return true;
}

// Compares positions only; SkipPage is not asked here.
bool TBaseFormContainer::IsLastPage() const { return Tabs->TabIndex() == static_cast<int>(Pages.size()) - 1; }

bool TBaseFormContainer::LeaveCurrentPage(const std::function<void()>& Move) {
  TBaseInstallForm* page = CurrentPage();
  const int old = Tabs->TabIndex();
  try {
    if (page) page->PageLeaving();
    Move();
    return true;
  } catch (...) {
    // The page stays current; the user sees why and may try again.
    if (Tabs->TabIndex() != old) {
      // Move may have changed the tab before ActivatePage raised, so the tab, the caption and the
      // front page all go back to the old page.
      Tabs->SetTabIndex(old);
      if (page) {
        SetCaption(page->Caption());
        page->BringToFront();
      }
    }
    // Raised again only to sort it by type: EAbort stays silent, anything else is shown.
    try {
      throw;
    } catch (const vcl::EAbort&) {
    } catch (...) {
      vcl::Application().ShowException(std::current_exception());
    }
    return false;
  }
}

void TBaseFormContainer::NextPage() {
  const int old = Tabs->TabIndex();
  const bool left = LeaveCurrentPage([&] {
    if (!ShowPage(old + 1, false)) ShowPage(old + 1, true);
  });
  // An unchanged tab means no later page could be shown. On page 3 with a skipped page 4 as the
  // last, the forward search runs off the end, the backward one lands on page 3 again, and the
  // wizard finishes. After an error left is false, so staying on the page does not count as
  // finishing.
  if (left && Tabs->TabIndex() == old) FinishWizard();
}

void TBaseFormContainer::PreviousPage() {
  const int old = Tabs->TabIndex();
  LeaveCurrentPage([&] {
    // With no earlier page to show, the current one stays; unlike NextPage, this does not end the
    // wizard.
    if (!ShowPage(old - 1, true)) ShowPage(old - 1, false);
  });
}

void TBaseFormContainer::FinishWizard() {
  // Set before Close, because FormClose refuses an mrOk close without it.
  Finished = true;
  SetModalResult(vcl::mrOk);
  Close();
}

void TBaseFormContainer::PositionForm(TKestrineDialogPosition Position, int LeftOffset, int TopOffset) {
  const TFormBounds b = PlaceWindow(Position, Width(), Height(), LeftOffset, TopOffset);
  SetBounds(b.Left, b.Top, Width(), Height());
}

// ---- TBaseInstallForm ----

const vcl::TClassInfo& TBaseInstallForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBaseInstallForm>("TBaseInstallForm", &TBaseKestrineForm::StaticClass()).Build();
  return info;
}

TBaseInstallForm::TBaseInstallForm(vcl::TComponent* AOwner) : TBaseKestrineForm(AOwner) {}

TBaseInstallForm::~TBaseInstallForm() {
  // The dialog may already point to a newer page, so the link is cleared only if it is still this
  // one.
  if (DC && DC->Form == this) DC->Form = nullptr;
}

TBaseFormContainer* TBaseInstallForm::OwnerContainer() const { return dynamic_cast<TBaseFormContainer*>(Owner()); }

bool TBaseInstallForm::IsFirstPage() {
  TBaseFormContainer* container = OwnerContainer();
  return container && container->IsFirstPage();
}

bool TBaseInstallForm::IsLastPage() {
  TBaseFormContainer* container = OwnerContainer();
  return container && container->IsLastPage();
}

void TBaseInstallForm::NextPage() {
  if (TBaseFormContainer* container = OwnerContainer()) container->NextPage();
}

void TBaseInstallForm::PreviousPage() {
  if (TBaseFormContainer* container = OwnerContainer()) container->PreviousPage();
}

// Sets the result on the container if there is one, since FormClose lets its window go on mrAbort;
// a page shown on its own takes the result itself.
void TBaseInstallForm::AbortWizard() {
  vcl::TCustomForm* target = OwnerContainer();
  (target ? target : this)->SetModalResult(vcl::mrAbort);
}

void TBaseInstallForm::ActivatePage() {
  if (!dynamic_cast<vcl::TCustomForm*>(Owner())) return;
  // Updated before it comes to the front, so the page does not appear with its old contents.
  UpdateForm();
  BringToFront();
}

void TBaseInstallForm::CancelWizard() {
  engine::TCustomInstall* install = engine::TheCustomInstall();
  // Without an install component nobody is asked and the cancel goes through.
  if (install && !install->UserAbort()) return;
  AbortWizard();
}

void TBaseInstallForm::AssignDefaultTheme(vcl::TPicture* Picture) {
  engine::TCustomInstall* install = engine::TheCustomInstall();
  if (!Picture || !install) return;
  const vcl::TPictureData& theme = install->DialogThemeBitmap();
  // An empty theme leaves the picture as it was.
  if (!theme.bytes.empty() || !theme.fileName.empty()) Picture->LoadFromData(theme);
}

void TBaseInstallForm::Loaded() {
  TBaseKestrineForm::Loaded();
  auto* owner = dynamic_cast<vcl::TCustomForm*>(Owner());
  if (!owner) return;
  // A page inside a form is a borderless child window covering the owner's client area.
  if (Visible()) Hide();
  SetBorderStyle(vcl::TFormBorderStyle::bsNone);
  SetBorderIcons({});
  SetPosition(vcl::TPosition::poDefault);
  SetParentFont(false);
  SetParent(owner);
  HandleNeeded();
  // A first size only; CreatePages later fits the page to DisplayPanel.
  SetBounds(0, 0, owner->ClientWidth(), owner->Height());
}

void TBaseInstallForm::DoClose(vcl::TCloseAction& Action) {
  TBaseKestrineForm::DoClose(Action);
  // Shown on its own, a closing page's close box is its Finish.
  if (!OwnerContainer() && CloseActsAsFinish() && ModalResult() == vcl::mrCancel) SetModalResult(vcl::mrOk);
}

}  // namespace dialogs
