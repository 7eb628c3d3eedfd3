object ProbeForm: TProbeForm
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Probe'
  ClientHeight = 80
  ClientWidth = 240
  Font.Height = -11
  Font.Name = 'Arial'
  object OkBtn: TButton
    Left = 40
    Top = 40
    Width = 75
    Height = 25
    Caption = 'OK'
    ModalResult = 1
  end
  object AbortBtn: TButton
    Left = 125
    Top = 40
    Width = 75
    Height = 25
    Caption = 'Abort'
    ModalResult = 3
  end
end
