object RebootForm: TRebootForm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Reboot windows'
  ClientHeight = 368
  ClientWidth = 475
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Arial'
  Font.Style = []
  Position = poScreenCenter
  OnCreate = FormCreate
  object ImagePanel: TPanel
    Left = 0
    Top = 0
    Width = 136
    Height = 316
    Align = alLeft
    BevelOuter = bvNone
    object ThemeBitmap: TImage
      Left = 0
      Top = 0
      Width = 136
      Height = 316
      Align = alClient
      Center = True
    end
  end
  object ButtonPanel: TPanel
    Left = 0
    Top = 316
    Width = 475
    Height = 52
    Align = alBottom
    BevelOuter = bvNone
    object Bevel1: TBevel
      Left = 0
      Top = 0
      Width = 475
      Height = 2
      Align = alTop
      Shape = bsTopLine
    end
    object BackBtn: TTranslateBitBtn
      Left = 304
      Top = 10
      Width = 75
      Height = 33
      Caption = '< Previous'
      OnClick = BackBtnClick
      GLID = 4
    end
    object ProceedBtn: TTranslateBitBtn
      Left = 384
      Top = 10
      Width = 75
      Height = 33
      Caption = 'Next >'
      Default = True
      OnClick = ProceedBtnClick
      GLID = 5
    end
    object FinishBtn: TTranslateBitBtn
      Left = 384
      Top = 10
      Width = 75
      Height = 33
      Caption = 'Finish'
      Default = True
      OnClick = ProceedBtnClick
      GLID = 72
    end
  end
  object ContentPanel: TPanel
    Left = 136
    Top = 0
    Width = 339
    Height = 316
    Align = alClient
    BevelOuter = bvNone
    BorderWidth = 5
    object Label1: TTranslateLabel
      Left = 5
      Top = 5
      Width = 329
      Height = 84
      Align = alTop
      Caption = 'Several components could not be installed on your system because they were in use. For the installation to proceed, you will need to reboot your computer. If you decide not to reboot now, the software will probably not work until you do reboot.'
      WordWrap = True
      GLID = 52
    end
    object RG: TRadioGroup
      Left = 5
      Top = 89
      Width = 329
      Height = 70
      Align = alTop
      Items.Strings = (
        'Yes, I would like to reboot windows'
        'No, I would not like to reboot windows')
      ItemIndex = 0
      OnClick = RGClick
    end
  end
end
