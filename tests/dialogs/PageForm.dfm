object PageForm: TPageForm
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Description'
  ClientHeight = 120
  ClientWidth = 300
  Font.Charset = DEFAULT_CHARSET
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  OnCreate = FormCreate
  object DiskLabel: TTranslateLabel
    Left = 8
    Top = 8
    Caption = 'Please insert disk'
    GLID = 45
  end
  object Plain: TLabel
    Left = 8
    Top = 32
    Caption = 'Description'
  end
  object Kept: TTranslateLabel
    Left = 8
    Top = 56
    Caption = 'Cancel'
    GLID = -1
  end
  object NextBtn: TTranslateBitBtn
    Left = 120
    Top = 84
    Width = 80
    Height = 25
    Caption = 'Next'
    GLID = 50
  end
  object CancelBtn: TButton
    Left = 210
    Top = 84
    Width = 80
    Height = 25
    Caption = 'Cancel'
  end
end
