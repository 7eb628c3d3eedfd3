object FileGroupSelectForm: TFileGroupSelectForm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Select components to install'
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
  OnDestroy = FormDestroy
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
    Top = 4
    Width = 318
    Height = 42
    Caption = 'Select the components you want to install, clear the components you do not want to install. Double click on a group to see all of its subgroups.'
    WordWrap = True
    GLID = 28
  end
  object pnlGroups: TPanel
    Left = 144
    Top = 48
    Width = 318
    Height = 107
    BevelOuter = bvNone
    BorderStyle = bsSingle
    TabOrder = 3
    object pnlIncludeBack: TPanel
      Left = 0
      Top = 0
      Width = 20
      Height = 105
      Align = alLeft
      BevelOuter = bvNone
      TabOrder = 0
      object pnlInclude: TPanel
        Left = 0
        Top = 0
        Width = 17
        Height = 105
        Align = alClient
        BevelOuter = bvNone
        Color = clWindow
        TabOrder = 0
      end
      object pnIncludeRightDivider: TPanel
        Left = 17
        Top = 0
        Width = 3
        Height = 105
        Align = alRight
        BevelOuter = bvNone
        Color = clBlack
        TabOrder = 1
      end
      object pnlIncludeSpacer: TPanel
        Left = 0
        Top = 89
        Width = 20
        Height = 16
        Align = alBottom
        BevelOuter = bvNone
        TabOrder = 2
        Visible = False
      end
    end
    object pnlSizeBack: TPanel
      Left = 223
      Top = 0
      Width = 93
      Height = 105
      Align = alRight
      BevelOuter = bvNone
      TabOrder = 1
      object pnlSize: TPanel
        Left = 0
        Top = 0
        Width = 90
        Height = 105
        Align = alClient
        BevelOuter = bvNone
        Color = clWindow
        TabOrder = 0
      end
      object pnlSizeRightDivider: TPanel
        Left = 90
        Top = 0
        Width = 3
        Height = 105
        Align = alRight
        BevelOuter = bvNone
        Color = clBlack
        TabOrder = 1
      end
      object pnlSizeSpacer: TPanel
        Left = 0
        Top = 89
        Width = 93
        Height = 16
        Align = alBottom
        BevelOuter = bvNone
        TabOrder = 2
        Visible = False
      end
    end
  end
  object GroupDescLabel: TTranslateLabel
    Left = 144
    Top = 158
    Width = 318
    Height = 14
    Caption = 'Description'
    Visible = False
    GLID = 29
  end
  object pnlDescriptionMemo: TPanel
    Left = 144
    Top = 172
    Width = 318
    Height = 34
    BevelOuter = bvNone
    TabOrder = 4
    Visible = False
    object DescriptionMemo: TMemo
      Left = 0
      Top = 0
      Width = 318
      Height = 34
      Align = alClient
      Color = clBtnFace
      ReadOnly = True
      ScrollBars = ssVertical
      TabOrder = 0
      Visible = False
    end
  end
  object DirectoryGroupBox: TGroupBox
    Left = 144
    Top = 206
    Width = 318
    Height = 46
    Caption = 'Destination Directory'
    TabOrder = 5
    object DirectoryLabel: TEdit
      Left = 8
      Top = 17
      Width = 214
      Height = 21
      CharCase = ecLowerCase
      TabOrder = 0
      OnChange = DirectoryLabelChange
    end
    object BrowseBtn: TTranslateBitBtn
      Left = 228
      Top = 14
      Width = 82
      Height = 26
      Caption = '&Browse...'
      TabOrder = 1
      OnClick = BrowseBtnClick
      GLID = 48
    end
  end
  object pnlDriveSpace: TPanel
    Left = 144
    Top = 254
    Width = 318
    Height = 61
    BevelOuter = bvNone
    TabOrder = 6
  end
  object BackBtn: TTranslateBitBtn
    Left = 208
    Top = 327
    Width = 75
    Height = 33
    Caption = '< Previous'
    TabOrder = 7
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
    TabOrder = 8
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
    TabOrder = 9
    OnClick = CancelBtnClick
    GLID = 6
  end
end
