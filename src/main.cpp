// The setup program of Sonabird32: its start-up, the main form read from its stored data,
// the message loop, and the exit code (0 only after a good installation; see README).
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "actions/actions_Startup.h"
#include "dialogs/cmp_TDialogManager.h"
#include "dialogs/dialogs_Pages.h"
#include "dialogs/dialogs_Startup.h"
#include "dialogs/ordlg_License.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/end_requests.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/user_script.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "platform/win/restart_work.h"
#include "setup/BrevanesFrm.dfm.h"
#include "setup/BrevanesFrm.h"
#include "setup/Globalv.h"
#include "setup/InstallData.h"
#include "setup/Misc.h"

int main(int argc, char** argv) {
  // Made first, so that it goes last: the program holds the prefix to its last write.
  std::optional<win::ProgramRunLock> runLock;
  const win::RegistryWriteBack registry;
  try {
    vcl::TApplication& application = vcl::Application();
    application.Title = "Setup For Sonabird";
    // A written-down user session, for tests that run the program as its user would.
    const auto userScript = vcl::testing::TUserScript::FromEnvironment();
    try {
      // One writer per prefix: nothing of it is made, recovered or read before the lock, not
      // even by the engine's shared objects that are made next.
      setup::TakePrefix(runLock);
    } catch (const std::exception&) {
      application.ShowStartupException(std::current_exception());
      return 1;
    }
    engine::TEngineSession engine;
    actions::TActionsSession actions;
    // The wizard's managers, pages and copy-time windows named by the stored form.
    dialogs::TDialogsSession dialogs;
    dialogs::TWizardPagesSession pages;
    setup::StartGlobalv();
    setup::RegisterSetupClasses();
    // A kill or a closed terminal cancels a run in progress instead of cutting it off.
    vcl::HandleEndRequests(setup::EndOnRequest);

    std::unique_ptr<setup::TSetupFrm> form;
    try {
      setup::MakeMissingPrefixWithWine();
      // The program's own path is a path of the prefix's drives: the prefix is laid out now.
      application.SetCommandLineFromMain(argc, argv);
      if (const auto notice = setup::RunningWineNotice()) std::printf("%s\n", notice->c_str());
      // The machine must be there before anything of the program needs it.
      win::CurrentPrefix().RequireUsable();
      win::RecoverPrefix();
      // An earlier uninstall may have left deletes for the next start of Windows (its own
      // running program, its folders): what this run places is newer and must stay.
      win::WithdrawRestartWorkOfPlacedFiles();
      // The main form's stored form takes in the product's installation and its dialogs.
      const std::string text = setup::WithInstallComponents(forms::BrevanesFrm.text,
                                                            {setup::InstallDataForm(), setup::InstallDialogsForm()});
      form = vcl::CreateRootComponent<setup::TSetupFrm>(vcl::TFormText{forms::BrevanesFrm.name, text});
    } catch (const std::exception&) {
      // A prefix held by another program or that cannot serve, a bad switch, a resume that
      // waits, or a failed resume while the form is read.
      application.ShowStartupException(std::current_exception());
      return 1;
    }
    application.SetMainForm(form.get());
    // One licence page of the program's own; it stays hidden, the wizard makes its own pages.
    const std::unique_ptr<vcl::TCustomForm> licence(
        dialogs::CreateFormOfClass(&dialogs::TLicenseForm::StaticClass(), nullptr));
    // A build, a floppy transfer or a resume may have ended the program already.
    if (!application.Terminated()) {
      if (form->WindowState() == vcl::TWindowState::wsMaximized)
        form->SetBounds(0, 0, vcl::Screen().Width(), vcl::Screen().Height());
      application.Run();
    }
    const int code = application.ExitCode;
    application.SetMainForm(nullptr);
    form.reset();
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setup: %s\n", e.what());
    return 1;
  }
}
