object BaseFormContainer: TBaseFormContainer
  Left = 0
  Top = 0
  BorderIcons = []
  BorderStyle = bsDialog
  ClientHeight = 368
  ClientWidth = 470
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Arial'
  Font.Style = []
  OnClose = FormClose
  OnCreate = FormCreate
  OnShow = FormShow
  object Tabs: TTabControl
    Left = 0
    Top = 0
    Width = 470
    Height = 0
    Align = alTop
    Visible = False
    OnChange = TabsChange
    OnChanging = TabsChanging
  end
  object DisplayPanel: TPanel
    Left = 0
    Top = 0
    Width = 470
    Height = 368
    Align = alClient
    BevelOuter = bvNone
  end
end
