object TestPage: TTestPage
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Test page'
  ClientHeight = 368
  ClientWidth = 470
  Font.Height = -11
  Font.Name = 'Arial'
  object Title: TLabel
    Left = 150
    Top = 20
    Width = 300
    Height = 20
    Caption = 'Test page'
  end
  object BackBtn: TTranslateBitBtn
    Left = 208
    Top = 325
    Width = 75
    Height = 33
    Caption = '< Previous'
    GLID = 4
    OnClick = BackBtnClick
  end
  object ProceedBtn: TTranslateBitBtn
    Left = 288
    Top = 325
    Width = 75
    Height = 33
    Caption = 'Next >'
    Default = True
    GLID = 5
    OnClick = ProceedBtnClick
  end
  object CancelBtn: TTranslateBitBtn
    Left = 368
    Top = 325
    Width = 89
    Height = 33
    Cancel = True
    Caption = 'Cancel'
    GLID = 6
    OnClick = CancelBtnClick
  end
end
