object InstallTypeForm: TInstallTypeForm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Setup type'
  ClientHeight = 368
  ClientWidth = 470
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Arial'
  Font.Style = []
  FormStyle = fsStayOnTop
  Position = poScreenCenter
  OnCreate = FormCreate
  object ThemeBitmap: TImage
    Left = 0
    Top = 0
    Width = 136
    Height = 316
    Center = True
  end
  object ButtonBevel: TBevel
    Left = 0
    Top = 316
    Width = 470
    Height = 2
    Shape = bsTopLine
  end
  object TopDescriptionLabel: TTranslateLabel
    Left = 144
    Top = 8
    Width = 318
    Height = 28
    Caption = 'Click the type of Setup you prefer, then click the Next button.'
    WordWrap = True
    GLID = 59
  end
  object PageControl: TPageControl
    Left = 144
    Top = 40
    Width = 318
    Height = 160
    ActivePage = TypicalTab
    TabOrder = 3
    OnChange = PageControlChange
    object TypicalTab: TTabSheet
      Caption = 'Typical'
      object TypicalDesc: TTranslateLabel
        Left = 8
        Top = 8
        Width = 290
        Height = 60
        Caption = 'Program will be installed with the most common options.'
        WordWrap = True
        GLID = 18
      end
    end
    object CompactTab: TTabSheet
      Caption = 'Compact'
      object CompactDesc: TTranslateLabel
        Left = 8
        Top = 8
        Width = 290
        Height = 60
        Caption = 'Program will be installed with minimum required options.'
        WordWrap = True
        GLID = 20
      end
    end
    object FullTab: TTabSheet
      Caption = 'Full'
      object FullDesc: TTranslateLabel
        Left = 8
        Top = 8
        Width = 290
        Height = 60
        Caption = 'Program will be installed with all options.'
        WordWrap = True
        GLID = 24
      end
    end
    object CustomTab: TTabSheet
      Caption = 'Custom'
      object CustomDesc: TTranslateLabel
        Left = 8
        Top = 8
        Width = 290
        Height = 60
        Caption = 'You may choose the options you want to install. Recommended for advanced users.'
        WordWrap = True
        GLID = 22
      end
    end
  end
  object DirectoryGroupBox: TGroupBox
    Left = 144
    Top = 212
    Width = 318
    Height = 60
    Caption = 'Destination Directory'
    TabOrder = 4
    object edDestDir: TEdit
      Left = 10
      Top = 24
      Width = 206
      Height = 21
      CharCase = ecLowerCase
      TabOrder = 0
      Text = 'directorylabel'
      OnChange = edDestDirChange
    end
    object BrowseBtn: TTranslateBitBtn
      Left = 224
      Top = 20
      Width = 84
      Height = 27
      Caption = '&Browse'
      TabOrder = 1
      OnClick = BrowseBtnClick
      GLID = 26
    end
  end
  object BackBtn: TTranslateBitBtn
    Left = 208
    Top = 327
    Width = 75
    Height = 33
    Caption = '< Previous'
    TabOrder = 5
    OnClick = BackBtnClick
    GLID = 4
  end
  object ProceedBtn: TTranslateBitBtn
    Left = 288
    Top = 327
    Width = 75
    Height = 33
    Caption = 'Next >'
    Default = True
    TabOrder = 6
    OnClick = ProceedBtnClick
    GLID = 5
  end
  object CancelBtn: TTranslateBitBtn
    Left = 368
    Top = 327
    Width = 89
    Height = 33
    Cancel = True
    Caption = 'Cancel'
    TabOrder = 7
    OnClick = CancelBtnClick
    GLID = 6
  end
end
