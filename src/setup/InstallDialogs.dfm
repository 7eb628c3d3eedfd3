  object DialogManager: TDialogManager
    Container = Install1
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object DialogManager1: TDialogManager
    Container = Install1
    ManagerType = dmAfterGoodInstall
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object DialogManager2: TDialogManager
    Container = Install1
    ManagerType = dmAfterBadInstall
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object DialogManager3: TDialogManager
    Container = Install1
    ManagerType = dmDuringCopyFiles
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object DialogManager4: TDialogManager
    Container = Install1
    ManagerType = dmChangeDisk
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object DialogManager5: TDialogManager
    Container = Install1
    ManagerType = dmReboot
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object WelcomeDlg: TWelcomeDlg
    Container = Install1
    DialogManager = DialogManager
    Order = 10
    OverrideMainTranslator = False
  end
  object InstallTypeDlg: TInstallTypeDlg
    Container = Install1
    DialogManager = DialogManager
    Order = 40
    OverrideMainTranslator = False
  end
  object InstallFileGroupsDlg: TInstallFileGroupsDlg
    Container = Install1
    DialogManager = DialogManager
    Order = 50
    OverrideMainTranslator = False
  end
  object SelectFolderDlg: TSelectFolderDlg
    Container = MainFolder
    DialogManager = DialogManager
    Order = 60
    OverrideMainTranslator = False
  end
  object CopyFileDlg: TCopyFileDlg
    Container = Install1
    DialogManager = DialogManager3
    OverrideMainTranslator = False
    RelativeLeftOffset = 0
  end
  object InstallStatusDlg: TInstallStatusDlg
    Container = Install1
    OverrideMainTranslator = False
  end
  object ChangeDiskDlg: TChangeDiskDlg
    Container = Install1
    DialogManager = DialogManager4
    OverrideMainTranslator = False
  end
  object GoodInstallationDlg: TGoodInstallationDlg
    Container = Install1
    DialogManager = DialogManager1
    Order = 10
    OverrideMainTranslator = False
  end
  object BadInstallationDlg: TBadInstallationDlg
    Container = Install1
    DialogManager = DialogManager2
    Order = 10
    OverrideMainTranslator = False
  end
  object RebootDlg: TRebootDlg
    Container = Install1
    DialogManager = DialogManager5
    Order = 10
    OverrideMainTranslator = False
  end
