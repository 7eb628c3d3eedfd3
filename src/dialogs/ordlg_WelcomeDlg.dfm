object WelcomeForm: TWelcomeForm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Welcome'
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
  object ContentPanel: TPanel
    Left = 136
    Top = 0
    Width = 334
    Height = 316
    BevelOuter = bvNone
    BorderWidth = 8
    TabOrder = 3
    object Label1: TTranslateLabel
      Top = 8
      Height = 28
      Caption = 'This program will install the software on your computer.'
      WordWrap = True
      Align = alTop
      GLID = 10
    end
    object Label7: TTranslateLabel
      Top = 36
      Height = 14
      Caption = ''
      AutoSize = False
      Align = alTop
      GLID = 0
    end
    object Label2: TTranslateLabel
      Top = 50
      Height = 56
      Caption = 'It is strongly recommended that you exit all Windows programs before running this setup. If you need to close any programs, click Cancel to quit the setup and then close the programs.'
      WordWrap = True
      Align = alTop
      GLID = 11
    end
    object Label6: TTranslateLabel
      Top = 106
      Height = 14
      Caption = ''
      AutoSize = False
      Align = alTop
      GLID = 0
    end
    object Label3: TTranslateLabel
      Top = 120
      Height = 14
      Caption = 'Click Next to continue with the installation.'
      WordWrap = True
      Align = alTop
      GLID = 12
    end
  end
  object BackBtn: TTranslateBitBtn
    Left = 208
    Top = 327
    Width = 75
    Height = 33
    Caption = '< Previous'
    TabOrder = 0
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
    TabOrder = 1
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
    TabOrder = 2
    OnClick = CancelBtnClick
    GLID = 6
  end
end
