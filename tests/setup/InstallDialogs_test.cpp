// The product's windows in each of its sixteen languages, on a machine of that language: the
// titles the user reads, no text cut by its control, no close box on the wizard; PNGs of them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/actions_Startup.h"
#include "dialogs/cmp_TBaseInstallForm.h"
#include "dialogs/cmp_TDialogManager.h"
#include "dialogs/dialogs_Pages.h"
#include "dialogs/dialogs_Startup.h"
#include "dialogs/dlgcmp_TInstallStatusDlg.h"
#include "dialogs/ordlg_ChangeDisk.h"
#include "dialogs/ordlg_CopyFile.h"
#include "dialogs/ordlg_InstallStatus.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/engine_Startup.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/stdctrls.h"
#include "setup/InetDLFrm.h"
#include "setup/InstallData.h"
#include "setup/setup_fixture.h"

namespace {

namespace fs = std::filesystem;
using foundation::TKtrnLanguage;

struct Language {
  TKtrnLanguage ident;
  std::uint16_t locale;  // of the machine: the user's language of Windows
  const char* name;
};

const Language kLanguages[] = {
    {foundation::klChineseSimplified, 0x0804, "chinese"},
    {foundation::klCzech, 0x0405, "czech"},
    {foundation::klDanish, 0x0406, "danish"},
    {foundation::klEnglish, 0x0409, "english"},
    {foundation::klFrench, 0x040C, "french"},
    {foundation::klGerman, 0x0407, "german"},
    {foundation::klGreek, 0x0408, "greek"},
    {foundation::klHebrew, 0x040D, "hebrew"},
    {foundation::klItalian, 0x0410, "italian"},
    {foundation::klJapanese, 0x0411, "japanese"},
    {foundation::klKorean, 0x0412, "korean"},
    {foundation::klPolish, 0x0415, "polish"},
    {foundation::klPortugese, 0x0416, "portuguese"},
    {foundation::klRussian, 0x0419, "russian"},
    {foundation::klSpanish, 0x040A, "spanish"},
    {foundation::klVietnamese, 0x042A, "vietnamese"},
};

// What a control's text needs against what it has, in pixels.
struct Cut {
  std::string control;  // "language Form.Control"
  int needs, has;
};

QString Shown(const vcl::TControl& c) { return vcl::qt::WithoutAccelerators(c.Caption(), c.Font().CodePage()); }

// Every visible label, button, check box and radio item of the window whose text is wider (or,
// word-wrapped, taller) than the control, measured in the font it is drawn in.
void CollectCuts(vcl::TControl& control, const std::string& form, std::vector<Cut>& cuts) {
  if (!control.Visible()) return;
  const std::string name = form + "." + control.Name();
  const QFontMetrics metrics(vcl::qt::ToQFont(control.Font()));
  if (auto* label = dynamic_cast<const vcl::TCustomLabel*>(&control); label && !label->Caption().empty()) {
    if (label->WordWrap()) {
      const QRect r = metrics.boundingRect(QRect(0, 0, label->Width(), 10000), Qt::TextWordWrap, Shown(*label));
      if (r.width() > label->Width()) cuts.push_back({name, r.width(), label->Width()});
      if (r.height() > label->Height()) cuts.push_back({name + " (height)", r.height(), label->Height()});
    } else {
      const int w = metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, Shown(*label)).width();
      if (w > label->Width()) cuts.push_back({name, w, label->Width()});
    }
  }
  if (auto* button = dynamic_cast<const vcl::TButton*>(&control); button && !button->Caption().empty()) {
    auto* widget = qobject_cast<QPushButton*>(control.Widget());
    // The text and its glyph on the face of the button, inside its frame.
    const int glyph = widget && !widget->icon().isNull() ? widget->iconSize().width() + 4 : 0;
    const int needs = metrics.horizontalAdvance(Shown(*button)) + glyph + 2 * 3;
    if (needs > button->Width()) cuts.push_back({name, needs, button->Width()});
  }
  if (auto* win = dynamic_cast<vcl::TWinControl*>(&control)) {
    // Check boxes, radio buttons and the items of radio groups, with the style's indicator.
    if (QWidget* widget = win->Widget()) {
      std::vector<QAbstractButton*> boxes;
      for (auto* b : widget->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) boxes.push_back(b);
      if (auto* self = qobject_cast<QAbstractButton*>(widget); self && !qobject_cast<QPushButton*>(self))
        boxes.push_back(self);
      for (QAbstractButton* b : boxes)
        if (b->isVisibleTo(widget->window()) && b->sizeHint().width() > b->width())
          cuts.push_back(
              {name + (b == widget ? "" : " '" + b->text().toStdString() + "'"), b->sizeHint().width(), b->width()});
    }
    for (int i = 0; i < win->ControlCount(); ++i) {
      vcl::TControl* child = win->Controls(i);
      // A page inside the wizard's window is a window of its own.
      if (!dynamic_cast<const vcl::TCustomForm*>(child)) CollectCuts(*child, form, cuts);
    }
  }
}

class ProductWindows : public sonabird::test::SetupFormTest {
 protected:
  // Runs Show, and Look at the modal window it opens once the window waits for the user.
  void WhileShown(const std::function<void()>& Show, const std::function<void(vcl::TCustomForm&)>& Look) {
    bool looked = false;
    vcl::TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.OnTimer = [&](vcl::TObject*) {
      for (vcl::TCustomForm* f : vcl::ShownForms())
        if (f->Modal() && !looked) {
          looked = true;
          Look(*f);
          f->SetModalResult(vcl::mrAbort);
        }
    };
    timer.SetEnabled(true);
    try {
      Show();
    } catch (const foundation::EAIUserAbort&) {
    }
    EXPECT_TRUE(looked);
  }

  // The window's title reads as its text does; its texts fit; a PNG in German and Japanese.
  void Check(vcl::TCustomForm& window, const std::string& formName, const QString& title) {
    SCOPED_TRACE(formName);
    vcl::Application().ProcessMessages();
    EXPECT_EQ(window.Widget()->windowTitle().toStdString(), title.toStdString());
    EXPECT_FALSE(window.Widget()->windowTitle().contains('?'));
    CollectCuts(window, Where(formName), cuts);
    if (std::string(language->name) == "german" || std::string(language->name) == "japanese") {
      const fs::path dir = fs::path(SONABIRD_BINARY_DIR) / "artifacts" / "windows";
      fs::create_directories(dir);
      EXPECT_TRUE(window.GrabToPng((dir / (std::string(language->name) + "_" + formName + ".png")).string()));
    }
  }
  std::string Where(const std::string& formName) const { return std::string(language->name) + " " + formName; }
  static QString TextOf(const vcl::TControl& c) { return vcl::qt::ToQString(c.Caption(), c.Font().CodePage()); }

  // Every page of the manager's wizard, as the wizard's window shows it.
  void CheckWizard(const char* manager) {
    WhileShown([&] { Get<dialogs::TDialogManager>(manager)->Execute(); },
               [&](vcl::TCustomForm& window) {
                 auto& wizard = dynamic_cast<dialogs::TBaseFormContainer&>(window);
                 EXPECT_FALSE(wizard.Widget()->windowFlags().testFlag(Qt::WindowCloseButtonHint)) << "a close box";
                 for (int i = 0; i < static_cast<int>(wizard.Pages.size()); ++i) {
                   if (!wizard.ShowPage(i, false) || wizard.CurrentPage() != wizard.Pages[i]) continue;
                   dialogs::TBaseInstallForm& page = *wizard.Pages[i];
                   CollectCuts(page, Where(page.Name()), cuts);
                   Check(wizard, page.Name(), TextOf(page));
                 }
               });
  }

  // The sessions the program starts before it reads its form.
  engine::TEngineSession engine_;
  actions::TActionsSession actions_;
  dialogs::TDialogsSession dialogs_;
  dialogs::TWizardPagesSession pages_;
  const Language* language = nullptr;
  std::vector<Cut> cuts;
};

TEST_F(ProductWindows, EachLanguageReadsRightAndNoTextIsCut) {
  for (const Language& l : kLanguages) {
    language = &l;
    SCOPED_TRACE(l.name);
    win::testing::SetUserDefaultLangID(l.locale);
    // The product as the program reads it: the main form with its installation and dialogs.
    Create(std::string(setup::InstallDataForm().text) + std::string(setup::InstallDialogsForm().text));
    form->SetBounds(0, 0, 800, 600);
    form->Show();
    Check(*form, "SetupFrm", TextOf(*form));

    for (const char* manager : {"DialogManager", "DialogManager1", "DialogManager2", "DialogManager5"})
      CheckWizard(manager);

    auto* copying = Get<dialogs::TDialogManager>("DialogManager3");
    copying->CreateDuringCopyForms();
    ASSERT_EQ(copying->OpenForms().size(), 1u);
    Check(*copying->OpenForms()[0], "CopyFileForm", TextOf(*copying->OpenForms()[0]));
    copying->CloseDuringCopyForms();

    engine::TDiskParameter disk;
    disk.DiskNumber = 2;
    disk.Path = "A:";
    engine::TCustomInstallFile* file = nullptr;
    for (int i = 0; i < form->ComponentCount() && !file; ++i)
      file = dynamic_cast<engine::TCustomInstallFile*>(form->Components(i));
    ASSERT_NE(file, nullptr);
    vcl::TList request{file, &disk};
    WhileShown([&] { Get<dialogs::TDialogManager>("DialogManager4")->ShowChangeDisk(&request); },
               [&](vcl::TCustomForm& window) { Check(window, "ChangeDiskForm", TextOf(window)); });

    auto* status = Get<dialogs::TInstallStatusDlg>("InstallStatusDlg");
    engine::TMessageParameter reading;
    reading.Text = "Reading file information...";
    status->Notify(status, engine::ncPushStatus, &reading);
    ASSERT_NE(status->Form, nullptr);
    Check(*status->Form, "InstallStatusForm", TextOf(*status->Form));
    status->Notify(status, engine::ncPopStatus, nullptr);

    const auto download = setup::CreateInternetDLFrm();
    download->Show();
    Check(*download, "InternetDLFrm", TextOf(*download));
    form.reset();
  }
  std::string report;
  for (const Cut& c : cuts)
    report += c.control + " needs " + std::to_string(c.needs) + " pixels, has " + std::to_string(c.has) + "\n";
  EXPECT_TRUE(cuts.empty()) << report;
}

}  // namespace
