// The wizard pages under test: the product's kind of installation with its page dialogs, a
// translator with English, German and Japanese texts, and pages made on their own for a test's
// install objects.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "actions/actions_Startup.h"
#include "dialogs/dialogs_Pages.h"
#include "dialogs/wizard_fixture.h"
#include "engine/routines_ExpandPaths.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/system_profile.h"

namespace sonabird::test {

// The product's pages in the stored order of a form that does not list them in page order; a
// file of the product, a group of skins in Typical and Full, the Start-menu group with a link.
inline constexpr std::string_view kPagesBody = R"(  object Wizard: TDialogManager
    Container = Install1
  end
  object StartMenu: TSelectFolderDlg
    Container = MainGroup
    DialogManager = Wizard
    Order = 60
  end
  object SetupType: TInstallTypeDlg
    Container = Install1
    DialogManager = Wizard
    Order = 40
  end
  object Welcome: TWelcomeDlg
    Container = Install1
    DialogManager = Wizard
    Order = 10
  end
  object Components: TInstallFileGroupsDlg
    Container = Install1
    DialogManager = Wizard
    Order = 50
  end
  object AppFile: TInstallFile
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'Sonabird32.exe'
    FileName = 'Sonabird32.exe'
    IncludeFromDir = 'C:\Src'
    Order = 0
  end
  object Skins: TInstallFileGroup
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestDir = '\Skins'
    GroupName = 'Skins'
    Description.Strings = (
      'Pictures that change the look of the player.')
    InstallTypes = [itDefault, itFull]
    Order = 0
  end
  object SkinFile: TInstallFile
    Container = Skins
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'Blue.skn'
    FileName = 'Blue.skn'
    IncludeFromDir = 'C:\Src'
    Order = 0
  end
  object MainGroup: TMainLinkGroup
    Container = Install1
    DestDir = '\Sonabird32'
  end
  object AppLink: TInstallMainLink
    LinkName = 'Sonabird32.lnk'
    ObjectLink = AppFile
    ObjectLocationType = psObjectLink
  end
)";

// The install component of the product's kind; kWizardFormHead's has no destination.
inline constexpr std::string_view kProductInstall = R"(object Main: TWizardTestForm
  object Install1: TInstall
    Information.CompanyName = 'Quorvane'
    Information.ProductName = 'Sonabird32'
    Information.Version = '3.2'
    DestDir = '\Quorvane\Sonabird32'
    DestDirType = psProgramFiles
    GroupName = 'Sonabird32'
    InstallTypes = [itDefault, itCompact, itFull, itCustom]
    RunAutomatic = False
    UseLoadingProgram = False
  end
)";

class PagesTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 4, 0);
    translator_ = std::make_unique<foundation::TTranslator>(nullptr);
    using foundation::klEnglish, foundation::klGerman, foundation::klJapanese;
    translator_->FindLanguage(klEnglish)->Strings().Assign(
        {"1;Software license agreement", "2;Please read the following License Agreement.", "4;< Previous", "5;Next >",
         "6;Cancel", "7;Welcome", "10;This program will install the software on your computer.",
         "12;Click Next to continue with the installation.", "17;Typical", "19;Compact", "21;Custom", "23;Full"});
    translator_->FindLanguage(klGerman)->Strings().Assign(
        {"1;Lizenzvertrag", "2;Bitte lesen Sie den folgenden Lizenzvertrag.",
         "4;< Zur\xFC"
         "ck",
         "5;Weiter >", "6;Abbrechen", "7;Willkommen", "10;Dieses Programm installiert die Software auf Ihrem Computer.",
         "11;Schlie\xDF"
         "en Sie vor dem Setup alle Windows-Programme.",
         "12;Klicken Sie auf Weiter, um die Installation fortzusetzen.", "17;Standard", "19;Minimal",
         "21;Benutzerdefiniert", "23;Vollst\xE4ndig"});
    // Shift-JIS, the Japanese tables' code page.
    translator_->FindLanguage(klJapanese)
        ->Strings()
        .Assign(
            {"4;\x3C\x20\x96\xDF\x82\xE9", "5;\x8E\x9F\x82\xD6\x20\x3E", "6;\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B",
             "7;\x82\xE6\x82\xA4\x82\xB1\x82\xBB",
             "10;\x82\xB1\x82\xCC\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80\x82\xCD\x83\x5C\x83\x74\x83\x67\x83\x45\x83"
             "\x46\x83\x41\x82\xF0\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x82\xC9\x83\x43\x83\x93\x83\x58\x83"
             "\x67\x81\x5B\x83\x8B\x82\xB5\x82\xDC\x82\xB7\x81\x42",
             "12;\x5B\x8E\x9F\x82\xD6\x5D\x20\x82\xF0\x83\x4E\x83\x8A\x83\x62\x83\x4E\x82\xB5\x82\xC4\x83\x43\x83\x93"
             "\x83\x58\x83\x67\x81\x5B\x83\x8B\x82\xF0\x91\xB1\x8D\x73\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"
             "\x81\x42"});
    translator_->SetTranslateIntoLanguage(klEnglish);
  }
  void TearDown() override {
    form_.reset();
    translator_.reset();
    win::testing::ResetSystemProfile();
    WizardTest::TearDown();
  }

  // The product's installation with Body after the install component.
  TWizardTestForm& ReadProduct(std::string_view Body = kPagesBody) {
    const std::string text = std::string(kProductInstall) + std::string(Body) + "end\n";
    form_ = std::make_unique<TWizardTestForm>(nullptr);
    vcl::InitRootComponent(*form_, vcl::TFormText{"pages.dfm", text});
    return *form_;
  }

  // A page of class Page made on its own, as its dialog makes it, for Container; shown, so its
  // controls have their windows.
  template <class Page>
  std::unique_ptr<Page> MakePage(engine::TInstallContainer* Container) {
    std::unique_ptr<Page> page(static_cast<Page*>(dialogs::CreateFormOfClass(&Page::StaticClass(), nullptr)));
    page->Container = Container;
    page->Show();
    page->UpdateForm();
    return page;
  }

  static std::filesystem::path Linux(const std::string& WindowsPath) { return win::ResolvePathOrNowhere(WindowsPath); }

  // What typing into an edit does.
  static void Type(vcl::TEdit& Edit, const std::string& Text) {
    auto* line = static_cast<QLineEdit*>(Edit.Widget());
    const QString text = QString::fromLatin1(Text.c_str());
    line->setText(text);
    emit line->textEdited(text);
  }

  actions::TActionsSession actions_;
  dialogs::TWizardPagesSession pages_;
  std::unique_ptr<foundation::TTranslator> translator_;
};

}  // namespace sonabird::test
