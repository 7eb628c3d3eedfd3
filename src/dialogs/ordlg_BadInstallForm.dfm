object BadInstallForm: TBadInstallForm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Setup incomplete'
  ClientHeight = 368
  ClientWidth = 470
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Arial'
  Font.Style = []
  FormStyle = fsStayOnTop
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
    Width = 470
    Height = 52
    Align = alBottom
    BevelOuter = bvNone
    object Bevel1: TBevel
      Left = 0
      Top = 0
      Width = 470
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
    Width = 334
    Height = 316
    Align = alClient
    BevelOuter = bvNone
    BorderWidth = 5
    object TopLabel: TTranslateLabel
      Left = 5
      Top = 5
      Width = 324
      Height = 42
      Align = alTop
      Caption = 'This software has not been properly installed and will not work correctly if you try to use it.'
      WordWrap = True
      GLID = 60
    end
  end
end
